#pragma once

#include "pages/home/coupon_offer.h"

#include <chrono>
#include <memory>

// Clocks that move only when the test moves them, so five minutes pass in no time: the monotonic one of
// the run and the wall clock that spans restarts.
struct ManualClock
{
    std::shared_ptr<std::chrono::milliseconds> now = std::make_shared<std::chrono::milliseconds>(1'000'000);
    // 2026-01-01 00:00 UTC.
    std::shared_ptr<std::chrono::milliseconds> wall = std::make_shared<std::chrono::milliseconds>(1'767'225'600'000);

    // Time passes: both clocks move.
    void advance(std::chrono::milliseconds by)
    {
        *now += by;
        *wall += by;
    }
    // The user sets the system time: only the wall clock moves.
    void turnWall(std::chrono::milliseconds by) { *wall += by; }
    CouponOfferTiming timing() const
    {
        return CouponOfferTiming{std::chrono::minutes(5), [now = now] { return *now; }, [wall = wall] { return *wall; }};
    }
};
