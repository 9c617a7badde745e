/*
 * Shows a limited-time coupon over a page and keeps it in step with an offer that it watches but
 * does not own. The constructor tells the offer it was opened, builds the widgets, starts the
 * animations, asks for the amount and starts the timer; later steps use what earlier ones made.
 * Timer ticks, the amount's arrival and a press of the claim button all lead to _showOffer, which
 * derives the countdown, the button and the spinner from the offer and two flags. Closing is only
 * asked for by signal; the overlay made in showCouponPopup carries it out.
 */
#include "gui/home/coupon_dialog.h"

#include "gui/home/coupon_parts.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/blink_animation.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/scale_effect.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

constexpr int kBadgeSize = 100;
constexpr int kBadgeRise = 5;       // the badge's top above the popup's top
constexpr int kCardRadius = 24;
constexpr int kTitleGap = 50;       // card top to the title
constexpr int kTicketGap = 20;      // title to the ticket
constexpr int kClaimGap = 30;       // claim button to the card's bottom
constexpr int kCountdownInset = 12; // countdown line to the ticket's bottom
constexpr int kCloseSize = 32;

const QColor kCountdownBrown(0x8d4a1f);
const QColor kCountdownRed(0xe53935);
const QColor kPaleYellow(0xfff3b0);

} // namespace

CouponDialog::CouponDialog(CouponOffer &offer, CouponAmountSource onLoadAmount, std::function<void()> onClaim,
                           CouponDialogTiming timing, QWidget *parent)
    : QWidget(parent),
      _offer(&offer),
      _onLoadAmount(std::move(onLoadAmount)),
      _onClaim(std::move(onClaim)),
      _timing(timing),
      _requests(new QObject(this))
{
    // 368 by 468 px: the card ends at 24 + 40 + 380 = 444, which leaves the 24 px margin below it
    // for the glow.
    setFixedSize(kCardWidth + 2 * kMargin, kCardTop + kCardHeight + 2 * kMargin);
    // Comes before _build, which reads the remaining seconds for the countdown's first text.
    offer.opened();
    _build();
    // Has to precede _loadAmount: without an amount source that coroutine runs straight through to
    // _showOffer, which touches the pulse and its effects if the offer is over.
    _startAnimations();
    _loadAmount();
    _startTimer();
}

CouponDialog::~CouponDialog()
{
    // A QPointer to this popup is not yet null while the destructor's body runs, so this flag is
    // what stops _loadAmount from going on.
    _closing = true;
    // Ends the amount's request while this popup is still whole; its coroutine finds _closing set.
    delete _requests;
}

// There is no hours part: 125 gives "02:05", 3725 gives "62:05", and anything below zero is shown
// as "00:00".
QString CouponDialog::_formattedTime(int remainingSeconds)
{
    const int seconds = std::max(0, remainingSeconds);
    const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString CouponDialog::shownTime() const
{
    return _timeLabel->text();
}

bool CouponDialog::isLoading() const
{
    return _ticket->isLoading();
}

// Answers from the button, not from the offer, so it turns true only once _showOffer has noticed
// the end.
bool CouponDialog::isExpired() const
{
    return _claimButton->isExpired();
}

QRect CouponDialog::cardRect() const
{
    // Works out as x 24, y 64, 320 by 380. QRect's right() and bottom() name the last pixel inside
    // (343 and 443), hence the + 1 wherever something is placed from those edges.
    return QRect(kMargin, kMargin + kCardTop, kCardWidth, kCardHeight);
}

void CouponDialog::_build()
{
    const QRect card = cardRect();

    _title = new QLabel(QStringLiteral("恭喜您获得"), this);
    _title->setAccessibleName(_title->text());
    theme::setText(_title, 28, QFont::Black, Qt::white);
    auto *titleShadow = new QGraphicsDropShadowEffect(_title);
    titleShadow->setBlurRadius(8);
    titleShadow->setOffset(0, 2);
    titleShadow->setColor(QColor(120, 0, 0, 110));
    _title->setGraphicsEffect(titleShadow);
    // No layout manages the title, so it must take its size here: its own centring and the
    // ticket's top are both computed from it.
    _title->adjustSize();
    _title->move(card.left() + (card.width() - _title->width()) / 2, card.top() + kTitleGap);

    _ticket = new TicketView(this);
    _ticket->move(card.left() + (card.width() - TicketView::kWidth) / 2, _title->geometry().bottom() + 1 + kTicketGap);
    _ticket->setLoading(true);

    auto *countdown = new QWidget(_ticket);
    auto *row = new QHBoxLayout(countdown);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *limited = new QLabel(QStringLiteral("限时 "), countdown);
    theme::setText(limited, 18, QFont::Normal, kCountdownBrown);
    _timeLabel = new QLabel(_formattedTime(_offer->remainingSeconds()), countdown);
    // Read as shown, so the countdown is heard; the label's own text change tells readers of each tick
    // (once a second at most, with the timer), and what the time is stays a hint.
    _timeLabel->setAccessibleDescription(QStringLiteral("剩余时间"));
    theme::setText(_timeLabel, 20, QFont::Bold, kCountdownRed);
    row->addWidget(limited, 0, Qt::AlignBottom);
    row->addWidget(_timeLabel, 0, Qt::AlignBottom);
    // Sized only after both labels have their text and font, since the centring and the distance
    // to the ticket's bottom use this size.
    countdown->adjustSize();
    countdown->move((TicketView::kWidth - countdown->width()) / 2,
                    TicketView::kHeight - kCountdownInset - countdown->height());

    _claimButton = new ClaimButton(this);
    // The widget is larger than its pill by kRoom on each side, so that much is taken off to place
    // the pill itself: the widget goes to (62, 348), the pill starts at (74, 360) and ends at 414,
    // 30 px above the card's bottom edge.
    _claimButton->move(card.left() + (card.width() - ClaimButton::kPillWidth) / 2 - ClaimButton::kRoom,
                       card.bottom() + 1 - kClaimGap - ClaimButton::kPillHeight - ClaimButton::kRoom);
    connect(_claimButton, &QAbstractButton::clicked, this, &CouponDialog::_claim);

    _closeButton = new QPushButton(QString(theme::icon::kClose), this);
    _closeButton->setAccessibleName(QStringLiteral("关闭"));
    _closeButton->setFlat(true);
    theme::setText(_closeButton, 24, QFont::Normal, Qt::white);
    // Set after the text style so that the icon font is the one that stays.
    _closeButton->setFont(theme::iconFont(24));
    _closeButton->setCursor(Qt::PointingHandCursor);
    _closeButton->setFixedSize(kCloseSize, kCloseSize);
    accessibility::pressOnEnter(_closeButton);
    accessibility::showFocusRing(_closeButton, kCloseSize / 2.0);
    _closeButton->move(card.right() + 1 - 10 - kCloseSize, card.top() + 10);
    // There from the start: a buyer can always leave without claiming.
    connect(_closeButton, &QPushButton::clicked, this, &CouponDialog::closeRequested);
}

void CouponDialog::_startAnimations()
{
    _zoom = new ScaleEffect(this);
    // Zero before the effect is installed, so that the popup does not flash at full size ahead of
    // the animation's first value.
    _zoom->setScale(0);
    setGraphicsEffect(_zoom);
    _scaleAnimation = new QVariantAnimation(this);
    _scaleAnimation->setObjectName(QStringLiteral("couponScaleIn"));
    _scaleAnimation->setStartValue(0.0);
    _scaleAnimation->setEndValue(1.0);
    _scaleAnimation->setDuration(int(_timing.scaleIn.count()));
    // OutBack runs a little past its end value before settling, so the scale briefly exceeds 1.
    _scaleAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(_scaleAnimation, &QVariantAnimation::valueChanged, _zoom,
            [this](const QVariant &value) { _zoom->setScale(value.toReal()); });
    // At rest the popup is drawn straight, without the detour through a picture of itself.
    connect(_scaleAnimation, &QVariantAnimation::finished, _zoom, [this] {
        _zoom->setScale(1.0);
        _zoom->setEnabled(false);
    });
    _scaleAnimation->start();

    // A widget owns its graphics effect and an effect serves one widget, so the countdown and the
    // button each get their own, both driven by the one pulse below.
    _timePulse = new ScaleEffect(_timeLabel);
    _timeLabel->setGraphicsEffect(_timePulse);
    _claimPulse = new ScaleEffect(_claimButton);
    _claimButton->setGraphicsEffect(_claimPulse);
    _pulseController = new BlinkAnimation(_timing.pulse, this);
    connect(_pulseController, &QVariantAnimation::valueChanged, this, [this] {
        // A level of 0.5 gives 1.04 and a level of 1 gives 1.08.
        const qreal scale = 1.0 + kPulseGrowth * _pulseController->level();
        _timePulse->setScale(scale);
        _claimPulse->setScale(scale);
    });
    _pulseController->start();
}

// A QCoro task runs at once up to its first real wait and carries on after the constructor drops
// the returned object. So everything after the wait must first check that the popup still exists.
QCoro::Task<> CouponDialog::_loadAmount()
{
    QPointer self(this);
    QString amount = QStringLiteral("10");
    if (_onLoadAmount) {
        QCoro::Task<QString> loading = _onLoadAmount(_requests);
        amount = co_await std::move(loading);
    }
    // The order counts: _closing is a member and may be read only once `self` has shown that the
    // popup is still there.
    if (!self || _closing)
        co_return;
    // Blank text falls back to "10", the same amount as without a source; " 25 " becomes "25".
    _amount = amount.trimmed().isEmpty() ? QStringLiteral("10") : amount.trimmed();
    _ticket->setAmount(_amount);
    // Set before _showOffer, which keeps the spinner turning as long as this is false.
    _amountLoaded = true;
    _showOffer();
}

void CouponDialog::_startTimer()
{
    // A coarse timer may be off by 5 %, 50 ms in each second, enough to make the countdown skip a
    // number now and then. The time itself always comes from the offer, so late ticks add up to no
    // error.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(_timing.tick);
    connect(&_timer, &QTimer::timeout, this, &CouponDialog::_showOffer);
    _timer.start();
    // An offer already over stops the timer at once.
    _showOffer();
}

void CouponDialog::_showOffer()
{
    // The offer is held weakly: if it has been destroyed, the popup treats it as over.
    const bool over = !_offer || _offer->isExpired();
    _timeLabel->setText(_formattedTime(over ? 0 : _offer->remainingSeconds()));
    if (over)
        _timer.stop();
    // Entered once, on the first call that finds the offer over; nothing here turns the button
    // back.
    if (over && !_claimButton->isExpired()) {
        // Nothing left to hurry for.
        _pulseController->stop();
        // The pulse may stop in mid-growth, at 1.05 say, so both are put back to their natural
        // size.
        _timePulse->setScale(1.0);
        _claimPulse->setScale(1.0);
        _claimButton->setExpired(true);
    }
    // A claim under way keeps its spinner; past the deadline there is none under way.
    const bool spinning = !_amountLoaded || (_claimSent && !over);
    // Changes the ticket only when the state differs, so that ordinary ticks do not repaint it.
    // With the amount loaded and a claim sent it spins until the deadline; an amount still awaited
    // keeps it spinning even after that.
    if (_ticket->isLoading() != spinning)
        _ticket->setLoading(spinning);
}

void CouponDialog::_claim()
{
    if (_claimSent)
        return;
    // Set before the callback, so that a second press arriving during it is dropped. It is never
    // reset: one popup passes on one press at most.
    _claimSent = true;
    // The callback may destroy this popup, so no member is touched afterwards without asking
    // `self`.
    QPointer self(this);
    if (_onClaim)
        _onClaim();
    // Taken, the page closes the popup; refused, the offer has ended since the last tick.
    if (self)
        _showOffer();
}

void CouponDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        // Returns without the base class, which would ignore the key and let it travel on to the
        // parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

void CouponDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card goes first: the badge spans 19 to 119 and the card starts at 64, so the badge must
    // cover its upper edge.
    _paintCard(painter);
    _paintBadge(painter);
}

void CouponDialog::_paintCard(QPainter &painter)
{
    const QRectF card = cardRect();
    // The red glow: rounded rectangles widening and fading around the card.
    for (int i = kMargin - 4; i >= 1; i -= 2) {
        // `i` runs 20, 18 and so on down to 2. The faint layers overlap, so the glow is strongest
        // next to the card. Shifted down by 4, the widest one ends 24 px below the card, exactly
        // at the widget's edge.
        QPainterPath glow;
        glow.addRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), kCardRadius + i, kCardRadius + i);
        painter.fillPath(glow, QColor(229, 57, 53, 9));
    }
    QLinearGradient ground(card.topLeft(), card.bottomLeft());
    ground.setColorAt(0, QColor(0xff8a3d));
    ground.setColorAt(1, QColor(0xe53935));
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    painter.fillPath(shape, ground);
}

void CouponDialog::_paintBadge(QPainter &painter)
{
    const QRectF badge(kMargin + (kCardWidth - kBadgeSize) / 2.0, kMargin - kBadgeRise, kBadgeSize, kBadgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 10));
    for (int i = 6; i >= 1; --i)
        painter.drawEllipse(badge.adjusted(-i / 2.0, -i / 2.0 + 3, i / 2.0, i / 2.0 + 3));
    QLinearGradient red(badge.topLeft(), badge.bottomRight());
    red.setColorAt(0, QColor(0xff5a4e));
    red.setColorAt(1, QColor(0xc62828));
    painter.setBrush(red);
    painter.setPen(QPen(kPaleYellow, 3));
    // Half of the 3 px pen lies outside the path, so the circle is drawn in by 1.5 to keep its
    // outline within the badge.
    painter.drawEllipse(badge.adjusted(1.5, 1.5, -1.5, -1.5));

    painter.setPen(kPaleYellow);
    painter.setFont(theme::iconFont(40));
    painter.drawText(QRectF(badge.left(), badge.top() + 14, badge.width(), 42), Qt::AlignCenter,
                     QString(theme::icon::kWorkspacePremium));
    QFont vip = font();
    vip.setPixelSize(22);
    vip.setWeight(QFont::Bold);
    painter.setFont(vip);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(badge.left(), badge.top() + 54, badge.width(), 30), Qt::AlignCenter, QStringLiteral("VIP"));
}

ModalOverlay *showCouponPopup(QWidget *page, CouponOffer &offer, CouponAmountSource loadAmount,
                              std::function<void()> claim, CouponDialogTiming timing)
{
    auto *dialog = new CouponDialog(offer, std::move(loadAmount), std::move(claim), timing);
    // The dialog is created without a parent and handed to the overlay. The last argument keeps a
    // tap outside from closing it.
    auto *overlay = new ModalOverlay(page, dialog, 0.54, false);
    overlay->setAccessibleName(QStringLiteral("优惠券"));
    QObject::connect(dialog, &CouponDialog::closeRequested, overlay, &ModalOverlay::dismiss);
    return overlay;
}
