#pragma once

#include <QString>

#include <chrono>
#include <functional>

// A short message at the bottom of the chat window that goes away by itself; a newer one replaces it.
struct ChatMessageBar
{
    QString text;
    bool red = false;   // a failure
    std::chrono::milliseconds duration{4000};
    QString actionText;             // a button on the bar when not empty ...
    std::function<void()> action;   // ... and what it does; the bar closes with it
};
