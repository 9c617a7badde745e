/*
 * Lets the user drag a rectangle over a still picture and reports it once. The mouse handlers
 * record the start and end points, selection() derives the rectangle from them, and _update()
 * places the size label and the buttons around it and asks for a repaint. Validity is decided by
 * selection_geometry::isValid, which painting, the label, the buttons and the confirm handler all
 * consult. Confirm, cancel and Esc end in _finish(), after which the widget deletes itself, so it
 * must be heap-allocated and not used afterwards.
 */
#include "gui/chat/region_selector.h"

#include "core/capture/selection_geometry.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace {

const QColor kBlue(theme::kPrimary);
// Black at 45% opacity: 255 * 0.45 is 114.75, cut to an alpha of 114.
const QColor kDim(0, 0, 0, int(255 * 0.45));
constexpr int kBannerHeight = 52;
constexpr int kButtonGap = 8;
constexpr qreal kCornerSquare = 6;

QPushButton *actionButton(QChar glyph, const QString &text, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(QString(glyph) + QStringLiteral("  ") + text, parent);
    // The button's text starts with an icon glyph, which means nothing when read aloud, so the
    // accessible name is the words alone.
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(70, 34);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 0 12px; font-size: 13px; }")
                              .arg(colour.name()));
    accessibility::pressOnEnter(button);
    accessibility::showFocusRing(button, 6);
    return button;
}

} // namespace

RegionSelector::RegionSelector(QImage picture, QWidget *parent) : QWidget(parent), _picture(std::move(picture))
{
    setObjectName(QStringLiteral("regionSelector"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // Without tracking, move events arrive only while a mouse button is held, which is all a drag
    // needs.
    setMouseTracking(false);

    _banner = _buildBanner();

    _sizeLabel = new QLabel(this);
    _sizeLabel->setObjectName(QStringLiteral("selectionSize"));
    _sizeLabel->setTextFormat(Qt::PlainText);
    _sizeLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-size: 11px; padding: 2px 6px;"
                                             " border-radius: 3px; }")
                                  .arg(kBlue.name()));
    // The label sits next to the region and would otherwise swallow presses and interrupt a new
    // drag that starts on it.
    _sizeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _sizeLabel->hide();

    _buttons = new QWidget(this);
    auto *row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kButtonGap);
    _cancel = actionButton(theme::icon::kClose, QStringLiteral("取消"), QColor(0x555555), _buttons);
    _confirm = actionButton(theme::icon::kCheck, QStringLiteral("确认"), kBlue, _buttons);
    row->addWidget(_cancel);
    row->addWidget(_confirm);
    _buttons->hide();
    connect(_cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    // The selection is checked again at the click; if it is not valid nothing is emitted and the
    // selector stays open.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (const QRectF chosen = selection(); selection_geometry::isValid(chosen))
            _finish(chosen);
    });

    // No layout manages this widget, so it takes the parent's size here and follows later changes
    // through eventFilter.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    show();
    raise();
    // Esc must work without a click first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

QWidget *RegionSelector::_buildBanner()
{
    auto *banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("selectorBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("#selectorBanner { background: rgba(0, 0, 0, 184); }"));
    auto *shadow = new QGraphicsDropShadowEffect(banner);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 120));
    banner->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addStretch();
    auto *scissors = new QLabel(QString(theme::icon::kContentCut), banner);
    scissors->setFont(theme::iconFont(20));
    accessibility::hideDecoration(scissors);
    scissors->setStyleSheet(QStringLiteral("color: #90CAF9;"));
    row->addWidget(scissors);
    auto *text = new QLabel(QStringLiteral("拖动鼠标选择截图区域"), banner);
    theme::setText(text, 17, QFont::Bold, Qt::white);
    auto *glow = new QGraphicsDropShadowEffect(text);
    glow->setBlurRadius(8);
    glow->setOffset(0, 0);
    glow->setColor(QColor(0, 0, 0, 200));
    text->setGraphicsEffect(glow);
    row->addWidget(text);
    auto *escape = new QLabel(QStringLiteral("Esc 取消"), banner);
    escape->setStyleSheet(QStringLiteral("QLabel { color: #E0E0E0; background: rgba(255, 255, 255, 40);"
                                         " border-radius: 9px; padding: 1px 8px; font-size: 12px; }"));
    row->addWidget(escape, 0, Qt::AlignVCenter);
    row->addStretch();
    // Covers the banner's children too, so a drag can start within the top 52 pixels.
    banner->setAttribute(Qt::WA_TransparentForMouseEvents);
    return banner;
}

// Both points are empty until the first left press, so this is also called with no selection at
// all.
QRectF RegionSelector::selection() const
{
    return selection_geometry::selection(_start, _end);
}

void RegionSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Stretched to the widget's logical size whatever the picture's own: 3840x2160 pixels on a
    // 1920x1080 widget are drawn at half scale. The selection stays in widget coordinates.
    painter.drawImage(QRectF(rect()), _picture);
    const QRectF chosen = selection();
    QPainterPath dimmed;
    dimmed.addRect(QRectF(rect()));
    if (selection_geometry::isValid(chosen)) {
        // The region shows at full brightness through a hole in the dimming.
        QPainterPath hole;
        hole.addRect(chosen);
        dimmed = dimmed.subtracted(hole);
    }
    painter.fillPath(dimmed, kDim);
    // Without a valid selection the whole picture stays dimmed and no frame is drawn.
    if (!selection_geometry::isValid(chosen))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBlue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(chosen);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBlue);
    // Centres a 6-pixel square on the corner: a corner at (100, 50) gets the square from (97, 47)
    // to (103, 53).
    for (const QPointF corner : {chosen.topLeft(), chosen.topRight(), chosen.bottomLeft(), chosen.bottomRight()})
        painter.drawRect(QRectF(corner - QPointF(kCornerSquare / 2, kCornerSquare / 2), QSizeF(kCornerSquare, kCornerSquare)));
}

void RegionSelector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A new press discards the earlier selection. Start and end coincide until the mouse moves,
    // and the dragging flag must be set before _update() so that the buttons stay hidden.
    _start = event->position();
    _end = event->position();
    _isDragging = true;
    _update();
}

void RegionSelector::mouseMoveEvent(QMouseEvent *event)
{
    if (!_isDragging)
        return;
    _end = event->position();
    _update();
}

void RegionSelector::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_isDragging)
        return;
    // Cleared before _update(), which shows the buttons only when no drag is running. The end
    // point stays where the last move put it.
    _isDragging = false;
    _update();
}

void RegionSelector::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _finish(std::nullopt);
        return;
    }
    // Other keys go to the base class, which ignores them so that they can pass on to the parent.
    QWidget::keyPressEvent(event);
}

void RegionSelector::resizeEvent(QResizeEvent *)
{
    // The banner spans the new width, and _update() runs again because the button row's place
    // depends on the widget's height.
    _banner->setGeometry(0, 0, width(), kBannerHeight);
    _update();
}

bool RegionSelector::eventFilter(QObject *watched, QEvent *event)
{
    // The parent's resize is only observed; the event still reaches the parent.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RegionSelector::_update()
{
    const QRectF chosen = selection();
    const bool valid = selection_geometry::isValid(chosen);
    _sizeLabel->setVisible(valid);
    if (valid) {
        _sizeLabel->setText(selection_geometry::sizeText(chosen));
        // The label is in no layout, so it must be resized by hand whenever its text changes.
        _sizeLabel->adjustSize();
        _sizeLabel->move(selection_geometry::sizeLabelTopLeft(chosen).toPoint());
        _sizeLabel->raise();
    }
    _buttons->setVisible(valid && !_isDragging);
    // isVisible() is also false while the selector itself is hidden, so the row is placed only
    // when it is really on screen.
    if (_buttons->isVisible()) {
        _buttons->adjustSize();
        _buttons->move(selection_geometry::buttonRowTopLeft(chosen, height()).toPoint());
        _buttons->raise();
    }
    update();
}

void RegionSelector::_finish(std::optional<QRectF> region)
{
    // A second ending, such as Esc after a click on confirm, is dropped, so finished() is emitted
    // at most once.
    if (_finished)
        return;
    _finished = true;
    hide();
    emit finished(region);
    // Deferred because this can run inside the click of a button that is a child of this widget.
    // The signal must come first: showRegionSelector stores the region from it and resumes when
    // the selector is destroyed.
    deleteLater();
}
