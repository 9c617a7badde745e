/*
 * Shows one picture enlarged over a window and lets the user zoom, pan, save or close it. The
 * picture's place follows from the rectangle it fits into, from _zoom as a factor on that
 * rectangle and from _pan as an offset of its centre in viewer pixels. Wheel and drag change the
 * last two and call _place, as do a resize and a change of the picture's state. Closing and saving
 * leave as signals, and open ties closeRequested to the overlay's dismiss.
 */
#include "gui/chat/image_viewer.h"

#include "gui/chat/chat_icons.h"
#include "gui/chat/chat_image.h"
#include "gui/chat/cs_network_image.h"
#include "gui/theme.h"
#include "gui/widgets/icon_button.h"
#include "gui/widgets/modal_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInset = 20;
constexpr int kButtonSize = 40;
constexpr int kButtonMargin = 8;
constexpr qreal kZoomStep = 1.25;

QToolButton *roundButton(QChar glyph, const QString &name, QWidget *parent)
{
    QToolButton *button = iconButton(glyph, name, 22, kButtonSize, parent);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; border-radius: %1px;"
                                         " background: rgba(0, 0, 0, 153); }")
                              .arg(kButtonSize / 2));
    return button;
}

} // namespace

ImageViewer::ImageViewer(const QString &url, QWidget *parent)
    : QWidget(parent), _url(url), _picture(chat_image::fittedPicture(url, this))
{
    setObjectName(QStringLiteral("imageViewer"));
    setFocusPolicy(Qt::StrongFocus);
    // The viewer's own clicks decide about taps; the picture only shows.
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_picture, &CsNetworkImage::stateChanged, this, &ImageViewer::_place);
    _save = roundButton(chat_icons::kSaveAlt, QStringLiteral("保存图片"), this);
    _close = roundButton(theme::icon::kClose, QStringLiteral("关闭"), this);
    connect(_close, &QToolButton::clicked, this, &ImageViewer::closeRequested);
    connect(_save, &QToolButton::clicked, this, [this] {
        emit closeRequested();
        emit saveRequested(_url);
    });
}

ImageViewer *ImageViewer::open(QWidget *window, const QString &url)
{
    auto *viewer = new ImageViewer(url);
    auto *overlay = new ModalOverlay(window, viewer, 0.54, true);
    connect(viewer, &ImageViewer::closeRequested, overlay, &ModalOverlay::dismiss);
    // With the focus here, Escape reaches keyPressEvent without a click first.
    viewer->setFocus(Qt::PopupFocusReason);
    return viewer;
}

QSize ImageViewer::sizeHint() const
{
    if (!parentWidget())
        return {400, 300};
    // A parent of 1000 by 700 gives 960 by 660.
    return parentWidget()->size() - QSize(2 * kInset, 2 * kInset);
}

QRectF ImageViewer::_fittedRect() const
{
    const QRectF area(rect());
    // Until the picture is there, its loading box takes the whole area.
    const QSizeF natural = _picture->pixmap().size();
    if (_picture->state() != CsNetworkImage::State::Loaded || natural.isEmpty())
        return area;
    // Small pictures are enlarged too: in an 800 by 600 viewer, 1600 by 900 becomes 800 by 450
    // with its top at 75, and 100 by 100 becomes 600 by 600.
    const QSizeF fitted = natural.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

QRectF ImageViewer::pictureRect() const
{
    const QRectF fitted = _fittedRect();
    const QSizeF size = fitted.size() * _zoom;
    return QRectF(fitted.center() + _pan - QPointF(size.width() / 2, size.height() / 2), size);
}

void ImageViewer::_place()
{
    _picture->setGeometry(pictureRect().toAlignedRect());
    _save->move(kButtonMargin, kButtonMargin);
    _close->move(width() - kButtonMargin - kButtonSize, kButtonMargin);
    // A zoomed picture can reach under the buttons, so they are kept on top of it.
    _save->raise();
    _close->raise();
}

void ImageViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void ImageViewer::wheelEvent(QWheelEvent *event)
{
    const qreal steps = event->angleDelta().y() / 120.0;
    const qreal zoom = std::clamp(_zoom * std::pow(kZoomStep, steps), 1.0, kMaxZoom);
    // The point under the pointer stays where it is.
    const QPointF centre = _fittedRect().center() + _pan;
    // With the pointer 100 pixels right of the centre, going from zoom 1 to 1.25 would carry the
    // point below it to 125, so the pan changes by 100 * (1 - 1.25) = -25. At either zoom limit
    // the ratio is 1 and the pan stays.
    _pan += (event->position() - centre) * (1 - zoom / _zoom);
    _zoom = zoom;
    // The clamp returns exactly 1.0 at its lower end, so the comparison holds and a fitted picture
    // is centred again.
    if (_zoom == 1.0)
        _pan = {};
    _place();
    event->accept();
}

void ImageViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _moved = false;
    _pressPos = event->position();
    _panAtPress = _pan;
}

void ImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed)
        return;
    const QPointF delta = event->position() - _pressPos;
    if (!_moved && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    // Set even at zoom 1, where nothing pans, so that a drag which ends beside the picture is not
    // taken for a tap.
    _moved = true;
    if (_zoom > 1.0) {
        // Counted from the press, not from the last move, so rounding does not add up.
        _pan = _panAtPress + delta;
        _place();
    }
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    if (!_moved && !pictureRect().contains(event->position()))
        emit closeRequested();
}

void ImageViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        emit closeRequested();
    else
        QWidget::keyPressEvent(event);
}
