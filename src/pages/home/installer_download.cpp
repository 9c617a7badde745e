#include "pages/home/installer_download.h"
#include "core/log.h"

#include "core/download/file_digest.h"
#include "core/download/file_naming.h"
#include "core/download/installer_name.h"
#include "core/download/remote_file.h"
#include "core/orders/order_record.h"
#include "core/web_url.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

InstallerDownload::InstallerDownload(DownloadTiming timing, QObject *parent)
    : QObject(parent), _timing(std::move(timing))
{
}

InstallerDownload::~InstallerDownload()
{
    stop();
}

void InstallerDownload::stop()
{
    _stopped = true;
    _requests.abortAll();
    // The checks waiting for their next slice find themselves stopped and end.
    _wakeups->resumeAll();
}

QCoro::Task<QString> InstallerDownload::fileName(QString url)
{
    return installerFileName(_requests, std::move(url), _timing.connectTimeout);
}

std::unique_ptr<DownloadJob> InstallerDownload::makeJob(const QString &url, const QString &sha256,
                                                        const QString &path) const
{
    const QFileInfo target(path);
    auto job = std::make_unique<DownloadJob>(url, target.absolutePath(), target.fileName(), _timing);
    // The job ignores (and logs) a digest in any other form, as isDownloaded() does.
    if (!sha256.isEmpty())
        job->setExpectedSha256(sha256.toLatin1());
    return job;
}

QCoro::Task<bool> InstallerDownload::isDownloaded(QString path, QString url, QString sha256)
{
    if (_stopped || path.isEmpty() || !QFileInfo(path).isFile())
        co_return false;
    if (!isSha256Hex(sha256))
        co_return co_await _sizeMatches(std::move(path), std::move(url));
    // A file of the right size may still hold other bytes (a download cut and padded, another build
    // of the same name); the digest is what the shop sold.
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
    std::function<bool()> notStopped = [this] { return !_stopped; };
    const std::optional<QByteArray> actual = co_await sha256OfFile(path, this, _wakeups, std::move(notStopped));
    if (!actual)
        co_return false;
    if (*actual != QByteArray::fromHex(sha256.toLatin1())) {
        qCDebug(lcDownload).noquote() << QStringLiteral("已有文件与订单的校验值不符: ") + path;
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> InstallerDownload::_sizeMatches(QString path, QString url)
{
    const qint64 size = QFileInfo(path).size();
    const RemoteFileFacts facts = co_await RemoteFile::probe(_requests, QUrl(url), _timing.connectTimeout);
    if (_stopped)
        co_return false;
    if (!facts.ok) {
        qCDebug(lcDownload).noquote() << QStringLiteral("获取文件大小出错: ") + web_url::withoutQuery(facts.errorText, url);
        co_return false;
    }
    const Fallible<bool> matches = file_naming::matchesContentLength(size, facts.contentLength);
    if (!matches.ok()) {
        qCDebug(lcDownload).noquote() << QStringLiteral("获取文件大小出错: ") + matches.error();
        co_return false;
    }
    co_return matches.value();
}
