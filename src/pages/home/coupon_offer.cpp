/*
 * Keeps the offer's countdown as a single deadline on the monotonic clock. Whichever of resume()
 * and opened() comes first sets it, and later calls leave it alone; the remaining time and the
 * expiry are both worked out from it on demand.
 */
#include "pages/home/coupon_offer.h"

#include <QDateTime>

#include <algorithm>

CouponOffer::CouponOffer(CouponOfferTiming timing, QObject *parent) : QObject(parent), _timing(std::move(timing))
{
    if (!_timing.clock) {
        _timing.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    }
    if (!_timing.wallClock)
        _timing.wallClock = [] { return std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()); };
}

std::chrono::milliseconds CouponOffer::_now() const
{
    return _timing.clock();
}

void CouponOffer::resume(std::chrono::milliseconds openedAt)
{
    if (_deadline)
        return;
    const std::chrono::milliseconds passed = _timing.wallClock() - openedAt;
    // What is left carries over to this run's monotonic clock; nothing is left in the past or the future.
    const bool gone = passed < std::chrono::milliseconds(0) || passed >= _timing.duration;
    // Opened two minutes ago with a five-minute duration, the deadline lies three minutes from
    // now; a lapsed offer gets the present moment and is expired at once.
    _deadline = _now() + (gone ? std::chrono::milliseconds(0) : _timing.duration - passed);
}

void CouponOffer::opened()
{
    if (_deadline)
        return;
    _deadline = _now() + _timing.duration;
    emit began(_timing.wallClock().count());
}

int CouponOffer::remainingSeconds() const
{
    const std::chrono::milliseconds left = _deadline ? *_deadline - _now() : _timing.duration;
    const auto clamped = std::clamp(left, std::chrono::milliseconds(0), _timing.duration);
    // Adding 999 rounds up: 1 ms left gives 1, 0 ms gives 0.
    return int((clamped.count() + 999) / 1000);
}

bool CouponOffer::isExpired() const
{
    return _deadline && _now() >= *_deadline;
}
