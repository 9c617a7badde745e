#pragma once

#include "pages/home/coupon_offer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class BlinkAnimation;
class ClaimButton;
class ModalOverlay;
class QLabel;
class QPushButton;
class QVariantAnimation;
class ScaleEffect;
class TicketView;

struct CouponDialogTiming
{
    std::chrono::milliseconds tick{1000};
    std::chrono::milliseconds scaleIn{300};
    // One way of the pulse; it then comes back as long.
    std::chrono::milliseconds pulse{600};
};

// The retention coupon popup: "恭喜您获得", a ticket with the amount, the countdown to the offer's
// deadline, "立即领取 >", under a round "VIP" badge, and a close icon in the card's corner. It zooms in
// when it opens; the countdown and the claim button pulse. It shows the offer as the offer has it: at
// the deadline the button turns grey, reads "已过期" and takes no press. Whether a press still claims
// anything is the page's to decide, by the offer. The close icon and Esc ask to close it, which claims
// nothing.
class CouponDialog : public QWidget
{
    Q_OBJECT
public:
    // The popup proper: the card, 40 px below its top, and the badge rising 5 px above it. The widget
    // keeps a margin around it for the card's glow and the badge's shadow.
    static constexpr int kCardWidth = 320;
    static constexpr int kCardHeight = 380;
    static constexpr int kCardTop = 40;
    static constexpr int kMargin = 24;
    static constexpr qreal kPulseGrowth = 0.08;

    // Opening the popup tells the offer so: the first popup starts its deadline.
    CouponDialog(CouponOffer &offer, CouponAmountSource onLoadAmount, std::function<void()> onClaim,
                 CouponDialogTiming timing = {}, QWidget *parent = nullptr);
    ~CouponDialog() override;

    // The countdown as shown: minutes and seconds, two digits each ("05:00", "00:59"); never negative.
    static QString _formattedTime(int remainingSeconds);

    const QString &amount() const { return _amount; }
    bool isLoading() const;
    // Shown as over: 00:00 and the grey "已过期".
    bool isExpired() const;
    QString shownTime() const;
    QRect cardRect() const;
    ClaimButton *claimButton() const { return _claimButton; }
    TicketView *ticket() const { return _ticket; }

signals:
    // The close icon was pressed, or Esc.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _build();
    void _startAnimations();
    QCoro::Task<> _loadAmount();
    void _startTimer();
    // Brings everything shown of the offer (the countdown, the button, the spinner) up to the offer's state.
    void _showOffer();
    void _claim();
    void _paintCard(QPainter &painter);
    void _paintBadge(QPainter &painter);

    QPointer<CouponOffer> _offer;
    CouponAmountSource _onLoadAmount;
    std::function<void()> _onClaim;
    CouponDialogTiming _timing;

    QString _amount = QStringLiteral("10");
    bool _amountLoaded = false;
    // This popup passed its press on; it spins until the page closes it.
    bool _claimSent = false;
    // Set first thing in the destructor: the amount's request, ended there, resumes _loadAmount.
    bool _closing = false;
    QTimer _timer;
    // Owns whatever the amount source starts for this popup.
    QObject *_requests;
    QVariantAnimation *_scaleAnimation = nullptr;
    ScaleEffect *_zoom = nullptr;
    BlinkAnimation *_pulseController = nullptr;
    ScaleEffect *_timePulse = nullptr;
    ScaleEffect *_claimPulse = nullptr;

    QLabel *_title = nullptr;
    TicketView *_ticket = nullptr;
    QLabel *_timeLabel = nullptr;
    ClaimButton *_claimButton = nullptr;
    QPushButton *_closeButton = nullptr;
};

// Opens the popup over `page`, modal over 54 % black; a tap beside it does nothing. Its close icon and
// Esc dismiss the returned overlay, as the page does after a claim.
ModalOverlay *showCouponPopup(QWidget *page, CouponOffer &offer, CouponAmountSource loadAmount,
                              std::function<void()> claim, CouponDialogTiming timing = {});
