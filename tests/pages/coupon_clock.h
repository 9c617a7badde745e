#pragma once

#include "pages/home/coupon_offer.h"

#include <chrono>
#include <memory>

// A clock that moves only when the test moves it, so five minutes pass in no time.
struct ManualClock
{
    std::shared_ptr<std::chrono::milliseconds> now = std::make_shared<std::chrono::milliseconds>(1'000'000);

    void advance(std::chrono::milliseconds by) { *now += by; }
    CouponOfferTiming timing() const
    {
        return CouponOfferTiming{std::chrono::minutes(5), [now = now] { return *now; }};
    }
};
