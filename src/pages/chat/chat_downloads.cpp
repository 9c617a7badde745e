#include "pages/chat/chat_downloads.h"
#include "core/log.h"

#include "core/download/download_job.h"
#include "core/download/file_naming.h"
#include "core/download/partial_file.h"
#include "core/web_url.h"
#include "pages/chat/chat_view.h"
#include "platform/mark_of_web.h"
#include "platform/platform.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

constexpr auto kBarDuration = 4s;
constexpr auto kTooLargeBarDuration = 2s;
constexpr auto kSavedBarDuration = 3s;
// A partial file still held open (a scanner on Windows) gets one more try a little later.
constexpr auto kDiscardRetryDelay = 500ms;

void discardPartial(const QString &finalPath, const QString &url)
{
    if (partial_file::discard(finalPath, url))
        return;
    QTimer::singleShot(kDiscardRetryDelay, [finalPath, url] {
        if (!partial_file::discard(finalPath, url))
            qCDebug(lcDownload).noquote() << QStringLiteral("删除未完成的下载失败: ") + partial_file::partPath(finalPath);
    });
}

} // namespace

ChatDownloads::ChatDownloads(ChatView &view, Platform &platform, DownloadProbeTiming probeTiming,
                             DownloadTiming downloadTiming, QObject *parent)
    : QObject(parent),
      _view(view),
      _platform(platform),
      _probeTiming(std::move(probeTiming)),
      _downloadTiming(std::move(downloadTiming))
{
}

ChatDownloads::~ChatDownloads()
{
    dispose();
}

void ChatDownloads::dispose()
{
    if (_closing)
        return;
    _closing = true;
    // A download the user never saw finish is not left behind half-written.
    _stopJob();
    // Look-ups still on their way end now; their flows find this object closing.
    _requests.abortAll();
}

QCoro::Task<> ChatDownloads::handleLinkTap(QString url, QString originalName)
{
    const QPointer self(this);
    if (_closing)
        co_return;
    if (_isDownloading) {
        _showBar(kBusyText, false, kBarDuration);
        co_return;
    }
    // Anything but a web address could start a program or open a local file: it is neither probed nor opened.
    const std::optional<QUrl> address = web_url::parse(url);
    if (!address) {
        qCDebug(lcDownload).noquote() << QStringLiteral("打开URL出错: 不是网页地址: ") + web_url::forLog(url);
        _showBar(kCannotOpenPrefix + kNotWebAddressText, true, kBarDuration);
        co_return;
    }
    const QString target = address->toString(QUrl::FullyEncoded);

    const DownloadProbe probe = co_await download_probe::detectDownloadUrl(_requests, target, _probeTiming);
    if (!self || _closing)
        co_return;
    if (!probe.isDownload) {
        _openInBrowser(*address);
        co_return;
    }
    if (probe.fileSize > _inWindowLimit) {
        _showBar(kTooLargeText, false, kTooLargeBarDuration);
        _openInBrowser(*address);
        co_return;
    }

    // The card's name comes from the other side as well; it is used only when it is a plain, safe name.
    QString name = file_naming::plainName(originalName.trimmed());
    if (name.isEmpty())
        name = probe.fileName;
    const QString desktop = _platform.desktopFolder();
    const qint64 size = probe.fileSize;
    const std::optional<QString> folder = co_await _view.showDownloadDialog(name, desktop, size);
    if (!self || _closing || !folder)
        co_return;
    // Two taps may both have reached a dialog; only one download runs at a time.
    if (_isDownloading) {
        _showBar(kBusyText, false, kBarDuration);
        co_return;
    }
    _startDownload(target, *folder, name, size);
}

void ChatDownloads::_startDownload(const QString &url, const QString &folder, const QString &fileName,
                                   qint64 fileSize)
{
    // A session without a Desktop folder yet (a fresh Linux account) still gets its file.
    QDir().mkpath(folder);
    auto *job = new DownloadJob(url, folder, fileName, _downloadTiming, this);
    // A size the look-up did not learn (or a server that sends more than it said) must not fill the disk.
    job->setSizeLimit(_inWindowLimit);
    _job = job;
    _jobUrl = url;
    _isDownloading = true;
    _downloadProgress = 0;
    _downloadFileName = fileName;
    _downloadTotalBytes = fileSize;
    _downloadedBytes = 0;

    // An existing file of that name is never replaced: the job picks "name (1).ext" and says so here.
    connect(job, &DownloadJob::targetChanged, this, [this](const QString &path) {
        _downloadFileName = QFileInfo(path).fileName();
        emit changed();
    });
    connect(job, &DownloadJob::progress, this, [this](const DownloadProgress &report) {
        if (_downloadTotalBytes < 1 && report.totalBytes > 0)
            _downloadTotalBytes = report.totalBytes;
        _downloadedBytes = report.receivedBytes;
        _downloadProgress = _downloadTotalBytes >= 1 ? double(_downloadedBytes) / double(_downloadTotalBytes) : 0.0;
        emit changed();
    });
    connect(job, &DownloadJob::finished, this, &ChatDownloads::_onFinished);
    connect(job, &DownloadJob::failed, this, &ChatDownloads::_onFailed);
    emit changed();
    job->start();
}

void ChatDownloads::cancelDownload()
{
    if (!_isDownloading)
        return;
    _stopJob();
    _endDownload();
}

void ChatDownloads::_stopJob()
{
    if (!_job)
        return;
    DownloadJob *job = _job;
    _job = nullptr;
    job->disconnect(this);
    job->cancel();
    const QString finalPath = job->targetPath();
    delete job;
    discardPartial(finalPath, _jobUrl);
}

void ChatDownloads::_endDownload()
{
    _isDownloading = false;
    _downloadProgress = 0;
    emit changed();
}

void ChatDownloads::_onFinished(const QString &path)
{
    markAsDownloaded(path, QUrl(_jobUrl));
    if (_job)
        _job->deleteLater();
    _job = nullptr;
    _endDownload();
    const QString shown = QDir::toNativeSeparators(path);
    ChatMessageBar bar{kSavedPrefix + shown, false, kSavedBarDuration, kOpenFolderAction, {}};
    const QPointer self(this);
    bar.action = [self, path] {
        if (!self || self->_closing)
            return;
        if (const QString error = self->_view.revealFile(path); !error.isEmpty()) {
            qCDebug(lcDownload).noquote() << QStringLiteral("打开目录失败: ") + error;
            self->_showBar(kCannotShowPrefix + error, true, kBarDuration);
        }
    };
    _view.showMessageBar(std::move(bar));
}

void ChatDownloads::_onFailed(const QString &message)
{
    // What arrived stays: the same link saved into the same folder goes on from there. A download that
    // failed before its first byte (a 404) has left nothing on the Desktop.
    qCDebug(lcDownload).noquote() << QStringLiteral("聊天文件下载失败: ") + web_url::forLog(_jobUrl);
    if (_job)
        _job->deleteLater();
    _job = nullptr;
    _endDownload();
    // The engine's final words may already lead with the prefix; the bar says it once.
    _showBar(message.startsWith(kFailedPrefix) ? message : kFailedPrefix + message, true, kBarDuration);
}

void ChatDownloads::_openInBrowser(const QUrl &url)
{
    if (const QString error = _view.openUrl(url); !error.isEmpty()) {
        qCDebug(lcDownload).noquote() << QStringLiteral("打开URL出错: ") + error;
        _showBar(kCannotOpenPrefix + error, true, kBarDuration);
    }
}

void ChatDownloads::_showBar(const QString &text, bool red, std::chrono::milliseconds duration)
{
    _view.showMessageBar(ChatMessageBar{text, red, duration, {}, {}});
}

QString ChatDownloads::statusText(qint64 downloadedBytes, qint64 totalBytes, double progress)
{
    if (totalBytes < 1)
        return download_probe::formatFileSize(downloadedBytes) + QStringLiteral("  下载中...");
    return download_probe::formatFileSize(downloadedBytes) + QStringLiteral(" / ")
        + download_probe::formatFileSize(totalBytes) + QStringLiteral("  ") + QString::number(qRound(progress * 100))
        + QStringLiteral("%");
}
