/*
 * Brings the purchased installer onto the disk and keeps the figures the page shows about it.
 * begin() works out a path and starts a job unless the file is already complete; the download
 * button and the error dialog's retry lead to the same _startDownload(). _watch() turns the job's
 * signals into path, progress and completion, and announces them with changed(). Coroutines
 * recheck self and _closing after a wait before they touch members, since the object may be going
 * or gone.
 */
#include "pages/home/delivery.h"
#include "core/log.h"

#include "pages/home/download_location.h"
#include "pages/home/home_view.h"
#include "pages/home/server_link.h"
#include "platform/mark_of_web.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

Delivery::Delivery(OrderDetails order, HomeView &view, DownloadLocation &location, DeliveryTiming timing,
                   QObject *parent)
    : QObject(parent),
      _order(std::move(order)),
      _view(view),
      _location(location),
      _timing(std::move(timing)),
      _installer(_timing.download)
{
    _tipTimer.setSingleShot(true);
    // Once per purchase: a note that came back with every "重新下载" would only be in the way.
    connect(&_tipTimer, &QTimer::timeout, this, [this] {
        // A tip that comes due while the download is paused or over is dropped without being
        // marked as shown, so a later start can arm the timer again.
        if (_tipShown || !isDownloading() || isPaused())
            return;
        _tipShown = true;
        _view.showDownloadingTip();
    });
}

Delivery::~Delivery()
{
    // Raised before the installer stops, so that a flow resumed by the stop finds it set and
    // returns.
    _closing = true;
    _installer.stop();
}

QCoro::Task<> Delivery::begin()
{
    // No pretend installation: the real installer is fetched at once wherever a folder can be found.
    QPointer self(this);
    co_await _autoSetDownloadPath();
    // The user may have started a download during the wait, so isDownloading() is asked after each
    // one.
    if (!self || _closing || _downloadPath.isEmpty() || isDownloading())
        co_return;
    const bool complete = co_await _isFileDownloaded();
    if (!self || _closing || complete || isDownloading())
        co_return;
    _startDownload();
}

QString Delivery::_folder() const
{
    return _downloadPath.isEmpty() ? QString() : QFileInfo(_downloadPath).absolutePath();
}

QCoro::Task<> Delivery::_autoSetDownloadPath()
{
    if (_isAutoSettingPath || !_downloadPath.isEmpty() || _order.downloadUrl.isEmpty())
        co_return;
    QPointer self(this);
    _isAutoSettingPath = true;
    const QString name = co_await _getFileExtension(_order.downloadUrl);
    if (!self || _closing)
        co_return;
    QString folder;
    if (!name.isEmpty()) {
        folder = co_await _location.automaticFolder();
        if (!self || _closing)
            co_return;
    }
    // Cleared after both waits, so a second call in between returns at its first check. The
    // earlier exits leave it set, which does not matter once the object is closing.
    _isAutoSettingPath = false;
    // Without a name or a folder the path stays empty and the user picks one ("请选择下载位置").
    if (name.isEmpty() || folder.isEmpty() || !_downloadPath.isEmpty())
        co_return;
    _downloadPath = QDir::toNativeSeparators(QDir(folder).filePath(name));
    emit changed();
}

QCoro::Task<std::optional<QString>> Delivery::selectDownloadPath()
{
    // The running download keeps writing where it started; pointing the path elsewhere would be a lie.
    if (!canChangeFolder())
        co_return std::nullopt;
    QPointer self(this);
    const QString current = _folder().isEmpty() ? _location.savedFolder().value_or(QString()) : _folder();
    const std::optional<QString> folder = co_await _view.pickFolder(_location.pickerStart(current));
    // Asked again because a download may have begun while the picker was open. A cancelled pick
    // gives the same nullopt, which _startDownload() takes as a reason not to start.
    if (!self || _closing || !folder || !canChangeFolder())
        co_return std::nullopt;
    const QString name = co_await _getFileExtension(_order.downloadUrl);
    if (!self || _closing)
        co_return std::nullopt;
    // Without a name the path is emptied, yet the folder is still saved and returned;
    // _startDownload() then ends in its toast about the missing file name.
    _downloadPath = name.isEmpty() ? QString() : QDir::toNativeSeparators(QDir(*folder).filePath(name));
    // Completion and figures belonged to the old path; with them cleared the button offers a start
    // again.
    _completed = false;
    _shown = {};
    emit changed();
    _location.save(*folder);
    co_return folder;
}

// Yields a whole file name, not an extension: callers join it to a folder as it stands, and treat
// an empty one as no name found.
QCoro::Task<QString> Delivery::_getFileExtension(QString url)
{
    return _installer.fileName(std::move(url));
}

QCoro::Task<bool> Delivery::_isFileDownloaded()
{
    return _installer.isDownloaded(_downloadPath, _order.downloadUrl, _order.downloadSha256);
}

// Starts a new job for the current path, asking for a folder first when there is none. Callers
// make sure that no other job is active.
QCoro::Task<> Delivery::_startDownload()
{
    QPointer self(this);
    if (_downloadPath.isEmpty()) {
        const std::optional<QString> folder = co_await selectDownloadPath();
        if (!self || _closing || !folder)
            co_return;
    }
    const QFileInfo target(_downloadPath);
    if (target.fileName().isEmpty() || target.isDir()) {
        // Neither the address nor the server names the installer; saving it nameless would be worse.
        _downloadPath.clear();
        emit changed();
        _view.toast(QStringLiteral("无法确定安装程序的文件名，请联系客服"), HomeView::Toast::Failure);
        co_return;
    }
    _job = _installer.makeJob(_order.downloadUrl, _order.downloadSha256, _downloadPath);
    // Connected before start(), so that no early signal is missed.
    _watch(*_job);
    // Reset ahead of start() too: a report emitted right away would otherwise be wiped.
    _shown = {};
    _completed = false;
    _retryAttempt = 0;
    _job->start();
    emit changed();
    if (!_tipShown)
        _tipTimer.start(_timing.downloadingTipDelay);
}

void Delivery::_watch(DownloadJob &job)
{
    connect(&job, &DownloadJob::stateChanged, this, &Delivery::changed);
    connect(&job, &DownloadJob::progress, this, [this](DownloadProgress report) {
        _shown = report;
        // Data is arriving again, so the page no longer shows a retry.
        _retryAttempt = 0;
        emit changed();
    });
    connect(&job, &DownloadJob::retrying, this, [this](int attempt) {
        _retryAttempt = attempt;
        _shown.speed = 0;
        emit changed();
    });
    connect(&job, &DownloadJob::targetChanged, this, [this](const QString &path) {
        // The job may settle on another path than the one asked for; the folder button and the
        // check for a finished file follow it.
        _downloadPath = QDir::toNativeSeparators(path);
        emit changed();
    });
    connect(&job, &DownloadJob::finished, this, [this, &job](const QString &path) {
        // Marked with its source address before the dialog leads the user to the file.
        markAsDownloaded(path, QUrl(job.url()));
        _downloadPath = QDir::toNativeSeparators(path);
        _completed = true;
        _retryAttempt = 0;
        _shown.progress = 1.0;
        // Reports are spaced out, so the last one may predate the final bytes.
        _shown.receivedBytes = QFileInfo(path).size();
        // If the total still stood at 0 and the file has 700 bytes, both figures end at 700, so
        // received never exceeds total.
        _shown.totalBytes = std::max(_shown.totalBytes, _shown.receivedBytes);
        _shown.speed = 0;
        emit changed();
        _view.showDownloadCompleted([self = QPointer(this)] {
            if (self)
                self->openDownloadFolder();
        });
    });
    connect(&job, &DownloadJob::failed, this, [this](const QString &message) {
        _retryAttempt = 0;
        _shown.speed = 0;
        emit changed();
        _showDownloadErrorDialog(message);
    });
}

void Delivery::_showDownloadErrorDialog(const QString &message)
{
    // "重新下载" goes on from what is on disk: the engine itself starts from zero when the server's
    // file changed, and a download that failed its check has already been thrown away.
    _view.showDownloadError(message, [self = QPointer(this)] {
        if (self && !self->_closing && !self->isDownloading())
            self->_startDownload();
    });
}

Delivery::Button Delivery::downloadButton() const
{
    if (isDownloading())
        return isPaused() ? Button::Resume : Button::Pause;
    // Reached with no job or one that has ended; _completed then tells a finished download from
    // one to start.
    return _completed ? Button::Completed : Button::Start;
}

bool Delivery::isDownloading() const
{
    if (!_job)
        return false;
    switch (_job->state()) {
    case DownloadJob::State::Running:
    case DownloadJob::State::WaitingToRetry:
    // A paused job still counts as downloading, which keeps begin() and the dialog's retry from
    // starting a second one beside it.
    case DownloadJob::State::Paused:
        return true;
    default:
        return false;
    }
}

bool Delivery::isPaused() const
{
    return _job && _job->state() == DownloadJob::State::Paused;
}

void Delivery::pause()
{
    if (_job)
        _job->pause();
}

void Delivery::resume()
{
    if (_job)
        _job->resume();
}

// Pauses or resumes an active job. Otherwise the file is checked again, even when _completed is
// set, so one that no longer passes is downloaded anew.
void Delivery::pressDownloadButton()
{
    switch (downloadButton()) {
    case Button::Pause:
        pause();
        return;
    case Button::Resume:
        resume();
        return;
    case Button::Completed:
    case Button::Start:
        break;
    }
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement, before the
    // wait is over.
    [](QPointer<Delivery> self) -> QCoro::Task<> {
        const bool complete = co_await self->_isFileDownloaded();
        if (!self || self->_closing || self->isDownloading())
            co_return;
        if (complete)
            self->_view.showFileAlreadyDownloaded([self] {
                if (self)
                    self->openDownloadFolder();
            });
        else
            self->_startDownload();
    }(this);
}

void Delivery::openDownloadFolder()
{
    const QString folder = _folder();
    // The folder may have been removed since the download, or no path may be set yet; either way
    // nothing is opened.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (const QString error = _view.openFolder(folder); !error.isEmpty())
        qCDebug(lcDownload).noquote() << QStringLiteral("打开文件夹失败: ") + error;
}

void Delivery::openTutorial()
{
    openServerLink(_view, _order.videoUrl);
}
