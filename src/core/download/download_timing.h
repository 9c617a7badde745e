#pragma once

#include <QList>

#include <chrono>

// Every period of a download, which tests shorten, and whether it may use several connections.
struct DownloadTiming
{
    std::chrono::milliseconds connectTimeout{30000};   // until the reply's headers
    // Without a byte of the body this long, the run ends as "下载超时" and is retried from where it stopped.
    std::chrono::milliseconds stallTimeout{60000};
    // One entry per retry, in order: the number of retries is the length of the list.
    QList<std::chrono::milliseconds> retryWaits{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
                                                std::chrono::milliseconds(6000), std::chrono::milliseconds(8000),
                                                std::chrono::milliseconds(10000)};
    std::chrono::milliseconds progressInterval{200};
    std::chrono::milliseconds speedWindow{1000};
    // Before the checks the file must open again; some virus scanners hold a fresh file for a moment.
    int fileReleaseTries = 6;
    std::chrono::milliseconds fileReleaseWait{500};
    // Large files from servers that serve ranges come in segments over several connections (Settings).
    bool segmented = true;
};
