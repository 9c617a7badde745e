/*
 * Turns the ways a download can go wrong into one value: a kind, a reason for the user, a detail
 * for the log and whether to retry. The factories fix the kind and, except in file(), the retry
 * flag, so the retry loop needs no knowledge of causes. retryLine() then builds on the detail and
 * finalMessage() on the reason; both are given the retry counts by the caller.
 */
#include "core/download/download_failure.h"

#include "core/web_url.h"

#include <algorithm>

namespace {

QString seconds(std::chrono::milliseconds duration)
{
    // Dividing as double keeps the fraction, and number() adds no trailing zeros: 2000 ms gives
    // "2", 1500 ms gives "1.5".
    return QString::number(double(duration.count()) / 1000.0);
}

// `answered` matters only to errors without a case of their own; a listed one reads the same
// before and after the headers.
QString networkReason(QNetworkReply::NetworkError error, bool answered)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("无法连接服务器");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
    // abort() ends a reply with this code, so a deadline that fired looks like a broken connection
    // here; only its expired() tells the two apart.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("连接被中断");
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("无法建立安全连接");
    default:
        // "Network unreachable" and its kin arrive as unknown errors; before any answer they mean
        // the server was never reached.
        return answered ? QStringLiteral("连接被中断") : QStringLiteral("无法连接服务器");
    }
}

} // namespace

DownloadFailure DownloadFailure::connectTimeout(const QString &detail)
{
    return {Kind::ConnectTimeout, QStringLiteral("连接超时"), detail, true};
}

DownloadFailure DownloadFailure::stalled(const QString &detail)
{
    return {Kind::Network, QStringLiteral("下载超时"), detail, true};
}

DownloadFailure DownloadFailure::network(QNetworkReply::NetworkError error, const QString &errorString, bool answered)
{
    return {Kind::Network, networkReason(error, answered),
            errorString.isEmpty() ? QStringLiteral("null") : errorString, true};
}

DownloadFailure DownloadFailure::http(int status, const QString &reasonPhrase)
{
    // trimmed() takes off the blank left by an empty phrase: 503 without one gives "HTTP 503".
    const QString detail = QStringLiteral("HTTP %1 %2").arg(status).arg(reasonPhrase).trimmed();
    // The file is not there and asking again will not put it there; a 5xx or a 429 may pass.
    if (status == 404 || status == 410)
        return {Kind::NotFound, QStringLiteral("服务器上找不到该文件"), detail, false};
    return {Kind::Http, QStringLiteral("服务器错误（HTTP %1）").arg(status), detail, true};
}

DownloadFailure DownloadFailure::file(QString reason, QString detail, bool retryable)
{
    return {Kind::File, std::move(reason), std::move(detail), retryable};
}

DownloadFailure DownloadFailure::checksum(const QString &detail)
{
    // Fetching the same bytes again would end the same way; the user decides.
    return {Kind::Checksum, QStringLiteral("安装程序校验失败"), detail, false};
}

DownloadFailure DownloadFailure::badAddress(const QString &url)
{
    return {Kind::BadAddress, QStringLiteral("下载地址无效"), QStringLiteral("下载地址无效: ") + web_url::forLog(url), false};
}

DownloadFailure DownloadFailure::noFolder(const QString &folder)
{
    return {Kind::NoFolder, QStringLiteral("下载文件夹不存在"), QStringLiteral("下载文件夹不存在: ") + folder, false};
}

DownloadFailure DownloadFailure::diskFull(const QString &detail)
{
    // Waiting frees no space: the user is told at once, and the next start goes on from the bytes kept.
    return {Kind::DiskFull, QStringLiteral("磁盘空间不足，请清理磁盘后重新下载"), detail, false};
}

DownloadFailure DownloadFailure::tooLarge(qint64 limit, const QString &detail)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    // Whole units, rounded down: 1572864 bytes read as 1MB, 1047552 as 1023KB. The max() keeps a
    // limit below 1024 bytes from reading as 0KB.
    const QString size = limit >= kMiB ? QString::number(limit / kMiB) + QStringLiteral("MB")
                                       : QString::number(std::max<qint64>(limit / kKiB, 1)) + QStringLiteral("KB");
    return {Kind::TooLarge, QStringLiteral("文件超过 %1，已停止下载").arg(size), detail, false};
}

QString DownloadFailure::retryLine(std::chrono::milliseconds wait, int retry, int retries) const
{
    const QString lead = kind == Kind::File ? QStringLiteral("下载出错，") : QStringLiteral("下载失败，");
    // The detail is joined on after the arg() calls, so a "%1" inside it, as in a percent-encoded
    // address, is not taken for a placeholder.
    return lead + seconds(wait) + QStringLiteral("秒后自动重试 (%1/%2): ").arg(retry).arg(retries) + detail;
}

QString DownloadFailure::finalMessage(int retries) const
{
    switch (kind) {
    case Kind::ConnectTimeout:
        return QStringLiteral("连接超时，请检查网络后重试");
    case Kind::Network:
    case Kind::Http:
        // DownloadJob::_run gets here with a retryable failure only when its waits are used up, so
        // the configured number is also the number of retries made.
        return QStringLiteral("下载失败：") + reason + QStringLiteral("（已重试%1次）").arg(retries);
    case Kind::Checksum:
        return QStringLiteral("安装程序校验失败，请重新下载");
    case Kind::NotFound:
    case Kind::BadAddress:
    case Kind::NoFolder:
    case Kind::DiskFull:
    case Kind::TooLarge:
        return reason;
    // A file failure may be one that is not retried, so the shared ending below names no count.
    case Kind::File:
        break;
    }
    return QStringLiteral("下载失败：") + reason;
}
