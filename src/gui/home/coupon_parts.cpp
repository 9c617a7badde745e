/*
 * Draws the coupon popup's claim button and its ticket. Both follow one pattern: a setter stores
 * the new state, brings the accessible name in line and asks for a repaint, and paintEvent draws
 * from that state alone. Neither knows about offers or time, so whoever owns them has to call the
 * setters when something changes.
 */
#include "gui/home/coupon_parts.h"

#include "gui/home/ticket_painter.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/spinner.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kClaimText(0xe65100);
const QColor kExpiredText(0x8a8f96);
const QColor kAmountRed(0xff4d4f);
const QColor kSpinnerOrange(0xff9800);

// The amount's baseline and the spinner's centre: the middle of the space above the countdown line.
constexpr qreal kAmountBaseline = 92;
constexpr int kAmountMiddle = 62;
constexpr int kSpinnerSize = 40;

// A font's pixel size must be above zero, so text shrunk very far stops at 1 px. Sizes are rounded
// to whole pixels, which is why callers measure the font they get back.
QFont heaviest(const QFont &base, qreal pixelSize)
{
    QFont font = base;
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Black);
    return font;
}

} // namespace

ClaimButton::ClaimButton(QWidget *parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("立即领取 >"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // 244 by 78 px: the pill of 220 by 54 with 12 px around it. Grown by 8 % the pill is 17.6 px
    // wider, less than the 24 px of room.
    setFixedSize(sizeHint());
    // Enter claims too, as Space does: it is the popup's one action.
    accessibility::pressOnEnter(this);
    // 27 + 12 = 39, half the widget's height, so the radius fits the whole widget and not just the
    // pill.
    accessibility::showFocusRing(this, kPillHeight / 2.0 + kRoom);
}

QSize ClaimButton::sizeHint() const
{
    return QSize(kPillWidth + 2 * kRoom, kPillHeight + 2 * kRoom);
}

QRectF ClaimButton::pill() const
{
    return QRectF(kRoom, kRoom, kPillWidth, kPillHeight);
}

void ClaimButton::setExpired(bool expired)
{
    _expired = expired;
    setText(expired ? QStringLiteral("已过期") : QStringLiteral("立即领取 >"));
    setAccessibleName(text());
    setCursor(expired ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A disabled button emits no clicked signal, from the mouse or the keyboard, so an ended offer
    // cannot be claimed here.
    setEnabled(!expired);
    update();
}

// QAbstractButton asks this for mouse presses and releases. The middle (122, 39) counts, while
// (12, 12), the corner of the pill's rectangle, falls outside the rounding.
bool ClaimButton::hitButton(const QPoint &pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(pill(), kPillHeight / 2.0, kPillHeight / 2.0);
    return shape.contains(pos);
}

void ClaimButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = pill();
    const qreal round = kPillHeight / 2.0;
    if (!_expired) {
        // The red glow below the pill.
        for (int i = 6; i >= 1; --i) {
            QPainterPath glow;
            // The top edge moves down by 1 to 3.5 px and the bottom by 1 to 6, so the layers show
            // mainly below the pill, which is painted over them. The lowest ends at 72, inside the
            // 78 px widget.
            glow.addRoundedRect(body.adjusted(-i + 2, 4 - i / 2.0, i - 2, i), round + i, round + i);
            painter.fillPath(glow, QColor(211, 47, 47, 16));
        }
    }
    QLinearGradient ground(body.topLeft(), body.topRight());
    ground.setColorAt(0, _expired ? QColor(0xd5d8dc) : QColor(0xfff3c4));
    ground.setColorAt(1, _expired ? QColor(0xbfc4c9) : QColor(0xffd66b));
    QPainterPath shape;
    shape.addRoundedRect(body, round, round);
    painter.fillPath(shape, ground);
    painter.setFont(heaviest(font(), 22));
    painter.setPen(_expired ? kExpiredText : kClaimText);
    painter.drawText(body, Qt::AlignCenter, text());
}

TicketView::TicketView(QWidget *parent)
    : QWidget(parent), _spinner(new Spinner(kSpinnerSize, kSpinnerOrange, std::chrono::milliseconds(1000), this))
{
    setFixedSize(kWidth, kHeight);
    // Read as painted: "¥ 10"; nothing while the spinner turns.
    accessibility::setRole(this, QAccessible::StaticText);
    _spinner->move((kWidth - kSpinnerSize) / 2, kAmountMiddle - kSpinnerSize / 2);
}

// While the ticket is loading, the amount is only stored; it appears and is read out after
// setLoading(false).
void TicketView::setAmount(const QString &amount)
{
    _amount = amount;
    _showName();
    update();
}

void TicketView::setLoading(bool loading)
{
    _loading = loading;
    _spinner->setVisible(loading);
    _showName();
    update();
}

void TicketView::_showName()
{
    // The name is empty during loading, so an amount not yet on show is not read out either.
    const QString name = _loading ? QString() : QStringLiteral("¥ ") + _amount;
    // Setting the name tells readers it changed; the same name again would only repeat it.
    if (accessibleName() != name)
        setAccessibleName(name);
}

QString TicketView::shownAmount() const
{
    return _loading ? QString() : _amount;
}

void TicketView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TicketPainter::paint(painter, QSizeF(size()));
    if (_loading)
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QString sign = QStringLiteral("¥ ");
    qreal signSize = 28;
    qreal amountSize = 84;
    // Whatever the source hands over stays between the notches: a long text is drawn smaller.
    const qreal room = kWidth - 2 * (TicketPainter::kNotchRadius + 10);
    const qreal natural = QFontMetricsF(heaviest(font(), signSize)).horizontalAdvance(sign) +
                          QFontMetricsF(heaviest(font(), amountSize)).horizontalAdvance(_amount);
    // Both sizes shrink by the same factor, which keeps the sign in proportion: text twice as wide
    // as the room is drawn at 14 and 42 px instead of 28 and 84.
    if (natural > room) {
        signSize *= room / natural;
        amountSize *= room / natural;
    }
    const QFont signFont = heaviest(font(), signSize);
    const QFont amountFont = heaviest(font(), amountSize);
    // Measured anew, because rounded pixel sizes do not scale exactly; centring with the earlier
    // width would leave the text slightly off.
    const qreal signWidth = QFontMetricsF(signFont).horizontalAdvance(sign);
    const qreal width = signWidth + QFontMetricsF(amountFont).horizontalAdvance(_amount);
    const qreal left = (kWidth - width) / 2;
    painter.setPen(kAmountRed);
    painter.setFont(signFont);
    painter.drawText(QPointF(left, kAmountBaseline), sign);
    painter.setFont(amountFont);
    painter.drawText(QPointF(left + signWidth, kAmountBaseline), _amount);
}
