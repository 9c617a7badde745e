#pragma once

#include "core/chat/cs_api_service.h"
#include "core/chat/download_probe.h"
#include "core/download/download_timing.h"
#include "core/socketio/socket_io_client.h"
#include "pages/chat/chat_composer.h"

#include <algorithm>
#include <chrono>

// Every period and delay of the chat page in one place; tests shorten them instead of sleeping.
struct ChatTiming
{
    std::chrono::milliseconds pollPeriod{5000};           // message poll, offline retry, service return poll
    // Between start-ups once the conversation was lost: doubling from the first up to the last.
    std::chrono::milliseconds recoveryDelay{2000};
    std::chrono::milliseconds recoveryDelayMax{30000};
    std::chrono::milliseconds secondScrollDelay{500};     // after the first layout of the history
    std::chrono::milliseconds stayOnTopDuration{3000};    // of the shake response
    std::chrono::milliseconds requestTimeout{CsApiService::kRequestTimeout};
    SocketIoTiming socket;
    // Links and downloads from the chat.
    DownloadProbeTiming probe;
    DownloadTiming download;
    // The input bar: uploads and where its pictures live.
    ComposerOptions composer;
    // The screen capture: after hiding the window, and after it went full screen for the selector.
    std::chrono::milliseconds captureAfterHide{300};
    std::chrono::milliseconds captureAfterFullScreen{50};
};

// The wait before start-up attempt `attempt` (0 for the first) after the conversation was lost.
inline std::chrono::milliseconds chatRecoveryDelay(int attempt, const ChatTiming &timing)
{
    auto delay = timing.recoveryDelay;
    for (int i = 0; i < attempt && delay < timing.recoveryDelayMax; ++i)
        delay *= 2;
    return std::min(delay, timing.recoveryDelayMax);
}
