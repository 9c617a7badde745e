/*
 * Stacks three buttons in a fixed-size column and passes one frame opacity to all of them. The
 * buttons run no timer here: the blinking comes from repeated setFrameOpacity calls, each of which
 * repaints only if the value changed.
 */
#include "gui/home/side_button_area.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal kFrameWidth = 2.5;
constexpr qreal kRadius = 10;

} // namespace

BlinkButton::BlinkButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(15);
    setFont(bold);
    accessibility::pressOnEnter(this);
    accessibility::showFocusRing(this, 10);
    theme::drawUnshaped(this);
}

void BlinkButton::setFrameOpacity(qreal opacity)
{
    // Next to 0 only an exact 0 counts as equal, so the last step of a fade to nothing is still
    // painted.
    if (qFuzzyCompare(opacity, _frameOpacity))
        return;
    _frameOpacity = opacity;
    update();
}

void BlinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(3, 3, -3, -3);

    // A soft glow of the frame, at 0.4 times its opacity.
    QColor glow(229, 57, 53);
    for (int i = 3; i >= 1; --i) {
        // At full opacity the strokes of 8.5, 6.5 and 4.5 px get alphas of about 0.05, 0.07 and
        // 0.14, so the glow weakens outwards.
        glow.setAlphaF(0.4 * _frameOpacity * (0.35 / i));
        painter.setPen(QPen(glow, kFrameWidth + 2 * i));
        painter.drawRoundedRect(outer, kRadius, kRadius);
    }

    QPainterPath body;
    body.addRoundedRect(outer, kRadius, kRadius);
    // Covers the inner half of the glow; the frame is drawn afterwards so that it stays whole.
    painter.fillPath(body, isDown() ? QColor(theme::kPrimaryDark) : QColor(theme::kPrimary));

    QColor frame(229, 57, 53);
    frame.setAlphaF(_frameOpacity);
    painter.setPen(QPen(frame, kFrameWidth));
    painter.drawRoundedRect(outer, kRadius, kRadius);

    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(outer, Qt::AlignCenter, text());
}

SideButtonArea::SideButtonArea(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 26, 0, 0);
    outer->setSpacing(0);

    auto *box = new QWidget(this);
    box->setFixedSize(140, 175);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    _chat = new BlinkButton(QStringLiteral("联系客服"), box);
    _afterSales = new BlinkButton(QStringLiteral("软件售后"), box);
    _orders = new BlinkButton(QStringLiteral("我的订单"), box);
    column->addStretch();
    for (BlinkButton *button : {_chat, _afterSales, _orders})
        column->addWidget(button);
    column->addStretch();

    outer->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The top margin plus the box height; it must change together with those two values.
    setFixedHeight(26 + 175);
}

void SideButtonArea::setFrameOpacity(qreal opacity)
{
    for (BlinkButton *button : {_chat, _afterSales, _orders})
        button->setFrameOpacity(opacity);
}
