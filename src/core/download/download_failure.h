#pragma once

#include <QNetworkReply>
#include <QString>

#include <chrono>

// Why one run of a download failed: a reason for the user (Chinese, no technical text) and a detail
// for the log (the technical text: Qt's error string, the status line, the path and the system's word).
struct DownloadFailure
{
    enum class Kind {
        ConnectTimeout,   // no headers within the connect deadline
        Network,          // the connection failed, broke or went silent
        Http,             // an answer outside 2xx
        File,             // writing, checking or placing the file
        Checksum,         // the complete file is not the one announced
        // Failures no retry can heal, told to the user in their own words at once:
        NotFound,         // 404 or 410: the server has no such file
        BadAddress,       // not an http(s) address, or not one at all
        NoFolder,         // the target folder does not exist
        DiskFull,         // no room left on the disk; the bytes so far stay for a later resume
        TooLarge,         // the file outgrew the size the download may take
    };

    Kind kind = Kind::Network;
    QString reason;
    QString detail;
    bool retryable = true;

    static DownloadFailure connectTimeout(const QString &detail);
    // The body stopped coming: retried like a connection that broke.
    static DownloadFailure stalled(const QString &detail);
    // `answered`: the headers had come in before the error, so the connection broke rather than failed.
    static DownloadFailure network(QNetworkReply::NetworkError error, const QString &errorString, bool answered);
    static DownloadFailure http(int status, const QString &reasonPhrase);
    static DownloadFailure file(QString reason, QString detail, bool retryable = true);
    static DownloadFailure checksum(const QString &detail);
    static DownloadFailure badAddress(const QString &url);
    static DownloadFailure noFolder(const QString &folder);
    static DownloadFailure diskFull(const QString &detail);
    // `limit` in bytes, as the user is told it.
    static DownloadFailure tooLarge(qint64 limit, const QString &detail);

    // "下载失败，2秒后自动重试 (1/5): Connection refused" — the line logged before waiting.
    QString retryLine(std::chrono::milliseconds wait, int retry, int retries) const;
    // What the user is told once no retry is left (or none is made).
    QString finalMessage(int retries) const;
};
