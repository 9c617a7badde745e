#pragma once

#include "core/download/download_service.h"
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
    std::chrono::milliseconds downloadingTipDelay{1000};
    std::chrono::milliseconds deleteRetryWait{1000};
    ShopTimeouts shop;
    DownloadTiming download;
};
