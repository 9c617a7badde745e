#pragma once

#include "core/shop/shop_client.h"

#include <chrono>

// Every period and delay of the main page in one place; tests shorten them instead of sleeping.
struct HomeTiming
{
    std::chrono::milliseconds tickerPeriod{3000};
    std::chrono::milliseconds progressDuration{2000};
    std::chrono::milliseconds blinkHalfPeriod{800};
    std::chrono::milliseconds catalogueRetryDelay{2000};
    std::chrono::milliseconds deviceIdPoll{100};
    int deviceIdPolls = 50;
    std::chrono::milliseconds orderDecisionDelay{2000};
    std::chrono::milliseconds paymentPollPeriod{2000};
    ShopTimeouts shop;
};
