#pragma once

#include "core/chat/cs_api_service.h"
#include "core/chat/download_probe.h"
#include "core/download/download_timing.h"
#include "core/socketio/socket_io_client.h"
#include "pages/chat/chat_composer.h"

#include <chrono>

// Every period and delay of the chat page in one place; tests shorten them instead of sleeping.
struct ChatTiming
{
    std::chrono::milliseconds pollPeriod{5000};           // message poll, offline retry and reconnect poll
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
