#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The ticket's amount, fetched for one popup. Whatever the source starts belongs to `owner`: deleting
// the owner (closing the popup) ends it at once, and the task then yields whatever it yields on failure.
using CouponAmountSource = std::function<QCoro::Task<QString>(QObject *owner)>;

struct CouponOfferTiming
{
    std::chrono::milliseconds duration{std::chrono::minutes(5)};
    // A monotonic clock: a user who sets the system time back does not win the offer back.
    // Empty: the steady clock. Tests move their own by hand.
    std::function<std::chrono::milliseconds()> clock;
};

// The retention coupon's one offer of the run. Its "限时" is real: the offer ends a fixed time after
// the first popup opened, every later popup counts down to that same moment, and once it has passed
// the coupon is not offered again.
class CouponOffer : public QObject
{
    Q_OBJECT
public:
    explicit CouponOffer(CouponOfferTiming timing = {}, QObject *parent = nullptr);

    // A popup opened: the first one starts the deadline, later ones count down to it.
    void opened();
    bool hasBegun() const { return _deadline.has_value(); }
    // Whole seconds left, rounded up, so the countdown shows 00:00 only once the offer has ended.
    // The full duration until the first popup opens.
    int remainingSeconds() const;
    bool isExpired() const;

private:
    std::chrono::milliseconds _now() const;

    CouponOfferTiming _timing;
    std::optional<std::chrono::milliseconds> _deadline;
};
