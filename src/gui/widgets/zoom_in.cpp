/*
 * Plays a popup's growth with a picture drawn over the hidden card. ZoomLens does all the work: it
 * takes the picture, makes the card transparent, animates _progress and paints from it. The
 * animation's end and a move or resize of the card both lead to _finish(), which shows the card
 * again and deletes the lens.
 */
#include "gui/widgets/zoom_in.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

constexpr qreal kStartScale = 0.5;

// Without the window background grab() would add: rounded corners stay see-through.
QPixmap pictureOf(QWidget *card)
{
    const qreal ratio = card->devicePixelRatioF();
    QPixmap picture(card->size() * ratio);
    // The pixmap is sized in device pixels, so 200x100 at ratio 1.5 is 300x150; the ratio set here
    // lets painting go on in the card's own units.
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// Drawn over the card's parent, above the card, letting every pointer event through to what is below.
class ZoomLens : public QWidget
{
public:
    // The picture is taken in the initialiser list, before the body adds the opacity effect that
    // would blank it.
    ZoomLens(QWidget *card, std::chrono::milliseconds duration)
        : QWidget(card->parentWidget()), _card(card), _picture(pictureOf(card)), _target(card->geometry())
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Covers the whole parent and not just the card, because OutBack overshoots and the
        // picture briefly grows past the card's edges.
        setGeometry(parentWidget()->rect());
        auto *hidden = new QGraphicsOpacityEffect(card);
        hidden->setOpacity(0);
        card->setGraphicsEffect(hidden);
        card->installEventFilter(this);

        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(int(duration.count()));
        animation->setEasingCurve(QEasingCurve::OutBack);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            _progress = value.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &ZoomLens::_finish);
        show();
        raise();
        animation->start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A card that changed its content no longer looks like the picture taken of it.
        if (watched == _card && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            _finish();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fully opaque from halfway on; the bound also catches progress outside 0 to 1.
        painter.setOpacity(qBound(0.0, _progress * 2, 1.0));
        // Progress 0.5 gives scale 0.75, and an overshoot to 1.1 gives 1.05.
        const qreal scale = kStartScale + (1 - kStartScale) * _progress;
        QRectF shown(0, 0, _target.width() * scale, _target.height() * scale);
        shown.moveCenter(QRectF(_target).center());
        painter.drawPixmap(shown, _picture, QRectF(_picture.rect()));
    }

private:
    void _finish()
    {
        // A move or resize can end the zoom before the animation does, and deletion is deferred,
        // so a later call must do nothing.
        if (_finished)
            return;
        _finished = true;
        if (_card) {
            _card->removeEventFilter(this);
            _card->setGraphicsEffect(nullptr);
        }
        hide();
        deleteLater();
    }

    // Becomes null if the card is destroyed during the zoom; _finish() then only removes the lens.
    QPointer<QWidget> _card;
    QPixmap _picture;
    QRect _target;
    qreal _progress = 0;
    bool _finished = false;
};

} // namespace

void zoomIn(QWidget *card, std::chrono::milliseconds duration)
{
    if (!card || !card->parentWidget() || !card->isVisible())
        return;
    // Owned by the card's parent until it deletes itself in _finish().
    new ZoomLens(card, duration);
}
