#pragma once

#include <chrono>

// Every period of the main page in one place; tests shorten them instead of sleeping.
struct HomeTiming
{
    std::chrono::milliseconds tickerPeriod{3000};
    std::chrono::milliseconds progressDuration{2000};
    std::chrono::milliseconds blinkHalfPeriod{800};
};
