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
    // A monotonic clock for the run: a user who sets the system time back while the program runs does
    // not win the offer back. Empty: the steady clock. Tests move their own by hand.
    std::function<std::chrono::milliseconds()> clock;
    // The wall clock, UTC milliseconds since the epoch: the only clock that spans restarts, so the moment
    // the offer opened is remembered in it. Empty: the system's. Tests move their own by hand.
    std::function<std::chrono::milliseconds()> wallClock;
};

// The retention coupon's one offer. Its "限时" is real: the offer ends a fixed time after the first
// popup opened, every later popup counts down to that same moment, also after a restart, and once it
// has passed the coupon is not offered again.
class CouponOffer : public QObject
{
    Q_OBJECT
public:
    explicit CouponOffer(CouponOfferTiming timing = {}, QObject *parent = nullptr);

    // An earlier run opened the offer at `openedAt` (wall clock). It is gone when that is the whole
    // duration or more ago, and when the clock now reads earlier than it: a clock turned back never
    // revives an offer. Ignored once this run's offer has begun.
    void resume(std::chrono::milliseconds openedAt);
    // A popup opened: the first one starts the deadline (and says so with began()), later ones count
    // down to it.
    void opened();
    bool hasBegun() const { return _deadline.has_value(); }
    // Whole seconds left, rounded up, so the countdown shows 00:00 only once the offer has ended.
    // The full duration until the first popup opens.
    int remainingSeconds() const;
    bool isExpired() const;

signals:
    // The offer began now, at `openedAt` (wall clock, UTC milliseconds since the epoch), for the next
    // run to pick up.
    void began(qint64 openedAt);

private:
    std::chrono::milliseconds _now() const;

    CouponOfferTiming _timing;
    // On the monotonic clock: within a run, only the time that really passed counts.
    std::optional<std::chrono::milliseconds> _deadline;
};
