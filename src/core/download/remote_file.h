#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class RequestScope;

// What a HEAD request says about a file on a server. The headers are kept whenever an HTTP answer
// came, whatever its status, since a server may name a file even while refusing it.
struct RemoteFileFacts
{
    int status = 0;          // the HTTP status; 0 when no answer came
    bool ok = false;         // a 2xx answer without a network error
    bool timedOut = false;   // no answer within the deadline
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;       // technical, for the log; empty when ok

    std::optional<QByteArray> contentLength;        // the raw header
    std::optional<QByteArray> contentDisposition;   // the raw header
    QByteArray contentType;                         // raw; empty when absent
    std::optional<QByteArray> contentRange;         // the raw header
    QByteArray etag;                                // raw, quotes and any "W/" included
    QByteArray lastModified;                        // raw
    QByteArray sha256;       // the 32 bytes announced by Repr-Digest or Digest; empty when none

    // The size the answer announces: an ok answer with a well-formed Content-Length.
    std::optional<qint64> size() const;
};

// How a look-up asks.
struct ProbeOptions
{
    QByteArray userAgent;        // sent when not empty
    // A GET of "Range: bytes=0-0" instead of the HEAD, for servers that answer HEAD badly. Only its
    // headers are read: the transfer ends as soon as they are in, so a server that ignores the range
    // cannot push the whole file at us.
    bool firstByteOnly = false;
};

class RemoteFile
{
public:
    RemoteFile() = delete;

    // One HEAD request (with "Accept-Encoding: identity", so the length is the stored size) that gives
    // up when no headers came within `deadline` (DownloadTiming::connectTimeout for downloads; 0: no
    // deadline). Whoever owns `requests` may abort them at any time; the task then completes at once.
    static QCoro::Task<RemoteFileFacts> probe(RequestScope &requests, QUrl url,
                                              std::chrono::milliseconds deadline, ProbeOptions options = {});
};
