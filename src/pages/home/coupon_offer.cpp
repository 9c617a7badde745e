#include "pages/home/coupon_offer.h"

#include <algorithm>

CouponOffer::CouponOffer(CouponOfferTiming timing, QObject *parent) : QObject(parent), _timing(std::move(timing))
{
    if (!_timing.clock) {
        _timing.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    }
}

std::chrono::milliseconds CouponOffer::_now() const
{
    return _timing.clock();
}

void CouponOffer::opened()
{
    if (!_deadline)
        _deadline = _now() + _timing.duration;
}

int CouponOffer::remainingSeconds() const
{
    const std::chrono::milliseconds left = _deadline ? *_deadline - _now() : _timing.duration;
    const auto clamped = std::clamp(left, std::chrono::milliseconds(0), _timing.duration);
    return int((clamped.count() + 999) / 1000);
}

bool CouponOffer::isExpired() const
{
    return _deadline && _now() >= *_deadline;
}
