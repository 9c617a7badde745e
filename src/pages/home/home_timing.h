#pragma once

#include "pages/home/catalogue.h"
#include "pages/home/coupon_offer.h"
#include "pages/home/delivery.h"
#include "pages/home/order_lookup.h"
#include "pages/home/order_session.h"

#include <chrono>

// Every period and delay of the main page in one place; tests shorten them instead of sleeping.
struct HomeTiming
{
    std::chrono::milliseconds tickerPeriod{3000};
    CatalogueTiming catalogue;
    OrderTiming order;
    DeliveryTiming delivery;
    CouponOfferTiming coupon;
    // After a chat window has been started, "联系客服" rests this long while the window comes up.
    std::chrono::milliseconds chatLaunchHold{3000};
    OrderLookupTiming orderLookup;
};
