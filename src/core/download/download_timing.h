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
    // One connection starts; the others follow only when it brings less than this many bytes a second
    // over its first `judgeAfter`. A connection this fast gets nearly what a home line carries: more of
    // them would each cost a request, a socket and writes in several places for little, and on a fast
    // line the processor, not the server, is what limits. Below it, a server that holds each connection
    // back (as mirrors do) gives several times as much over several.
    qint64 fastConnection = 64 * 1024 * 1024;
    std::chrono::milliseconds judgeAfter{250};
};
