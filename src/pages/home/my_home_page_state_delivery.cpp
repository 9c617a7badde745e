// After payment: where the installer goes, its download, and the way back to the start page.
#include "pages/home/my_home_page_state.h"

#include "core/download/file_naming.h"
#include "platform/platform.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

namespace {

// Gets the paid order's installer onto the disk and takes the page back to its start.
// _downloadPath ties the steps together: it joins a remembered, default or picked folder with a
// file name from the address or the server's header, and the download, the completeness check, the
// deletion and the folder opening all work from it. _isDownloading, _isPaused and
// _downloadProgress together decide what the download button offers. The callbacks handed to the
// downloader update these members and emit changed() so that the widgets redraw.
constexpr int kDeleteTries = 3;

} // namespace

// The conditions are tested again after each wait, because the user may have started the download
// by hand in the meantime. A path still empty after the first step means no target was settled,
// and nothing starts by itself.
QCoro::Task<> MyHomePageState::_deliverAfterPayment()
{
    // No pretend installation: the real installer is fetched at once wherever a folder can be found.
    QPointer self(this);
    co_await _autoSetDownloadPath();
    if (!self || _disposed || _downloadPath.isEmpty() || _isDownloading)
        co_return;
    const bool complete = co_await _isFileDownloaded();
    if (!self || _disposed || complete || _isDownloading)
        co_return;
    _startDownload();
}

void MyHomePageState::_loadSavedDownloadDir()
{
    const auto saved = _files.read(LocalStateFiles::kDownloadDir);
    if (!saved.ok()) {
        qDebug().noquote() << QStringLiteral("读取下载目录失败: ") + saved.error();
        return;
    }
    // A successful read without a value means nothing was remembered, so it is not logged as a
    // failure.
    if (!saved.value())
        return;
    const QString folder = saved.value()->trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    _savedDownloadDir = folder;
    qDebug().noquote() << QStringLiteral("已读取保存的下载目录: ") + folder;
}

void MyHomePageState::_saveDownloadDir(const QString &folder)
{
    // Set before the write, so the choice holds for this run even when the file cannot be written.
    _savedDownloadDir = folder;
    const auto written = _files.write(LocalStateFiles::kDownloadDir, folder);
    if (written.ok())
        qDebug().noquote() << QStringLiteral("已保存下载目录: ") + folder;
    else
        qDebug().noquote() << QStringLiteral("保存下载目录失败: ") + written.error();
}

// The platform's answer is kept after the first successful wait, and later calls return it without
// asking again. If the page is gone by then, the folder is returned without touching the members.
QCoro::Task<QString> MyHomePageState::_defaultDownloadFolder()
{
    if (!_defaultFolder) {
        QPointer self(this);
        const QString folder = co_await _platform.defaultDownloadFolder();
        if (!self)
            co_return folder;
        _defaultFolder = folder;
    }
    co_return *_defaultFolder;
}

QCoro::Task<> MyHomePageState::_autoSetDownloadPath()
{
    // An existing path is left alone, so a folder the user picked is not overwritten. The flag
    // turns away a second call while the first is still waiting for a name or a folder.
    if (_isAutoSettingPath || !_downloadPath.isEmpty() || _downloadUrl.isEmpty())
        co_return;
    QPointer self(this);
    _isAutoSettingPath = true;
    const QString name = co_await _getFileExtension(_downloadUrl);
    if (!self || _disposed)
        co_return;
    if (name.isEmpty()) {
        // Released here too, otherwise a later attempt to set the path would be turned away at the
        // guard.
        _isAutoSettingPath = false;
        co_return;
    }
    QString folder;
    // The remembered folder is tested again, since it may have been removed after it was loaded;
    // the default folder then takes its place.
    if (_savedDownloadDir && !_savedDownloadDir->isEmpty() && QFileInfo(*_savedDownloadDir).isDir()) {
        folder = *_savedDownloadDir;
    } else {
        folder = co_await _defaultDownloadFolder();
        if (!self || _disposed)
            co_return;
        if (!QDir().mkpath(folder))
            qDebug().noquote() << QStringLiteral("创建下载目录失败: ") + folder;
    }
    // On Windows, the folder C:/Data and the name setup.exe give C:\Data\setup.exe.
    _downloadPath = QDir::toNativeSeparators(QDir(folder).filePath(name));
    _isAutoSettingPath = false;
    emit changed();
}

// Cancelling the picker returns nullopt and leaves the path as it was. If no file name can be
// found, the path ends up naming just the folder, which _startDownload detects and refuses.
QCoro::Task<std::optional<QString>> MyHomePageState::_selectDownloadPath()
{
    QPointer self(this);
    const std::optional<QString> folder = co_await _view.pickFolder();
    if (!self || _disposed || !folder)
        co_return std::nullopt;
    const QString name = co_await _getFileExtension(_downloadUrl);
    if (!self || _disposed)
        co_return std::nullopt;
    _downloadPath = QDir::toNativeSeparators(QDir(*folder).filePath(name));
    emit changed();
    _saveDownloadDir(*folder);
    co_return folder;
}

// Returns a whole file name, or an empty string when none can be determined. The address is tried
// first, and the server is asked only when that gives no plain name. The parameter is taken by
// value so that it lives in the coroutine across the wait, whatever happens to the caller's
// string.
QCoro::Task<QString> MyHomePageState::_getFileExtension(QString url)
{
    const Fallible<QString> fromUrl = file_naming::nameFromUrl(url);
    if (!fromUrl.ok()) {
        qDebug().noquote() << QStringLiteral("获取文件类型出错: ") + fromUrl.error();
        co_return QString();
    }
    if (const QString name = file_naming::plainName(fromUrl.value()); !name.isEmpty())
        co_return name;

    QPointer self(this);
    QNetworkReply *reply = _network.head(QNetworkRequest(QUrl(url)));
    co_await reply;
    reply->deleteLater();
    if (!self)
        co_return QString();
    // A 404 also sets an error but carries a status and headers, so it goes on to the header
    // check; only a failure without any HTTP status, such as a refused connection, ends here.
    if (reply->error() != QNetworkReply::NoError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        qDebug().noquote() << QStringLiteral("获取文件类型出错: ") + reply->errorString();
        co_return QString();
    }
    const QByteArray disposition = reply->rawHeader("Content-Disposition");
    qDebug().noquote() << (reply->hasRawHeader("Content-Disposition") ? QString::fromUtf8(disposition)
                                                                       : QStringLiteral("null"));
    const Fallible<QString> fromHeader = file_naming::nameFromContentDisposition(QString::fromUtf8(disposition));
    if (!fromHeader.ok()) {
        qDebug().noquote() << QStringLiteral("获取文件类型出错: ") + fromHeader.error();
        co_return QString();
    }
    co_return file_naming::plainName(fromHeader.value());
}

// Compares the size on disk with the server's Content-Length, not the contents. Failed requests
// and failed comparisons return false, so the callers go on to download the file.
QCoro::Task<bool> MyHomePageState::_isFileDownloaded()
{
    const QFileInfo file(_downloadPath);
    if (_downloadPath.isEmpty() || !file.isFile())
        co_return false;
    const qint64 size = file.size();
    QPointer self(this);
    QNetworkReply *reply = _network.head(QNetworkRequest(QUrl(_downloadUrl)));
    co_await reply;
    reply->deleteLater();
    if (!self)
        co_return false;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << QStringLiteral("获取文件大小出错: ") + reply->errorString();
        co_return false;
    }
    // nullopt keeps a missing header apart from one that is present but empty.
    const std::optional<QByteArray> length =
        reply->hasRawHeader("Content-Length") ? std::optional(reply->rawHeader("Content-Length")) : std::nullopt;
    const Fallible<bool> matches = file_naming::matchesContentLength(size, length);
    if (!matches.ok()) {
        qDebug().noquote() << QStringLiteral("获取文件大小出错: ") + matches.error();
        co_return false;
    }
    co_return matches.value();
}

QCoro::Task<> MyHomePageState::_startDownload()
{
    QPointer self(this);
    // Without a path the user is asked for a folder, and cancelling ends the start before any
    // state has changed.
    if (_downloadPath.isEmpty()) {
        const std::optional<QString> folder = co_await _selectDownloadPath();
        if (!self || _disposed || !folder)
            co_return;
    }
    const QFileInfo target(_downloadPath);
    if (target.fileName().isEmpty() || QFileInfo(_downloadPath).isDir()) {
        // Neither the address nor the server names the installer; saving it nameless would be worse.
        _downloadPath.clear();
        emit changed();
        _view.toast(QStringLiteral("无法确定安装程序的文件名，请联系客服"), HomeView::Toast::Failure);
        co_return;
    }
    // Flag and figures are set before the downloader is called, so its reports land on fresh
    // values and the view does not show those of an earlier download.
    _isDownloading = true;
    _isPaused = false;
    _downloadProgress = 0;
    _downloadedBytes = 0;
    _totalBytes = 0;
    _downloadSpeed = 0;
    emit changed();
    QTimer::singleShot(_timing.downloadingTipDelay, this, [this] {
        // The download may have ended during the delay, in which case the tip is skipped.
        if (_isDownloading && !_disposed)
            _view.showDownloadingTip();
    });
    // The callbacks hold a guarded pointer instead of a bare this, because they can run after the
    // page has been deleted or disposed.
    _downloads.startDownload(
        _downloadUrl, target.absolutePath(), target.fileName(), kPaymentTaskId,
        [self](DownloadProgress report) {
            if (!self || self->_disposed)
                return;
            self->_downloadProgress = report.progress;
            self->_downloadedBytes = report.receivedBytes;
            self->_totalBytes = report.totalBytes;
            // Divides by 1024 × 1024, so a reported 3145728 is stored as 3.0.
            self->_downloadSpeed = report.speed / 1048576.0;
            emit self->changed();
        },
        [self] {
            if (!self || self->_disposed)
                return;
            self->_isDownloading = false;
            // Exactly 1.0 is what downloadButton() compares with to offer Completed.
            self->_downloadProgress = 1.0;
            // Reports are spaced out, so the last one may predate the final bytes.
            if (self->_totalBytes > 0)
                self->_downloadedBytes = self->_totalBytes;
            emit self->changed();
            self->_showDownloadCompletedDialog();
        },
        [self](QString message) {
            if (!self || self->_disposed)
                return;
            self->_isDownloading = false;
            emit self->changed();
            self->_showDownloadErrorDialog(message);
        });
}

void MyHomePageState::_pauseDownload()
{
    // _isDownloading stays true during a pause; the pair of flags is how the button knows to offer
    // Resume instead of Start.
    _isPaused = true;
    emit changed();
    _downloads.pauseDownload(kPaymentTaskId);
}

void MyHomePageState::_resumeDownload()
{
    _isPaused = false;
    emit changed();
    _downloads.resumeDownload(kPaymentTaskId);
}

MyHomePageState::DownloadButton MyHomePageState::downloadButton() const
{
    if (_isDownloading)
        return _isPaused ? DownloadButton::Resume : DownloadButton::Pause;
    return _downloadProgress == 1.0 ? DownloadButton::Completed : DownloadButton::Start;
}

void MyHomePageState::pressDownloadButton()
{
    switch (downloadButton()) {
    case DownloadButton::Pause:
        _pauseDownload();
        return;
    case DownloadButton::Resume:
        _resumeDownload();
        return;
    case DownloadButton::Completed:
    // Both cases look at the disk first: a file counted as completed may have been removed since,
    // and one fetched earlier may already be there in full.
    case DownloadButton::Start:
        break;
    }
    // The lambda captures nothing and takes the page as a parameter, because a coroutine keeps its
    // parameters alive across a wait, while captures would vanish with the temporary lambda.
    [](QPointer<MyHomePageState> self) -> QCoro::Task<> {
        const bool complete = co_await self->_isFileDownloaded();
        if (!self || self->_disposed)
            co_return;
        if (complete)
            self->_view.showFileAlreadyDownloaded([self] { if (self) self->openDownloadFolder(); });
        else
            self->_startDownload();
    }(this);
}

void MyHomePageState::openDownloadFolder()
{
    if (_downloadPath.isEmpty())
        return;
    const QString folder = QFileInfo(_downloadPath).absolutePath();
    if (!QFileInfo(folder).isDir())
        return;
    if (const QString error = _view.openFolder(folder); !error.isEmpty())
        qDebug().noquote() << QStringLiteral("打开文件夹失败: ") + error;
}

void MyHomePageState::openTutorial()
{
    const QUrl url(_videoUrl);
    if (url.isValid() && !url.isEmpty())
        _view.openUrl(url);
}

void MyHomePageState::_showDownloadCompletedDialog()
{
    _view.showDownloadCompleted([self = QPointer(this)] {
        if (self)
            self->openDownloadFolder();
    });
}

void MyHomePageState::_showDownloadErrorDialog(const QString &message)
{
    if (_disposed)
        return;
    // Agreeing to the dialog removes the file and starts again. The dialog can outlive the page,
    // so the callback checks first.
    _view.showDownloadError(message, [self = QPointer(this)] {
        if (self && !self->_disposed)
            self->_deleteAndRedownload();
    });
}

// A file that is already gone leads straight to a new download. Otherwise removal is tried up to
// three times with a pause after the first and second failures, which gives a program holding the
// file time to let go. After the third, the error dialog returns, and its callback leads here
// again.
QCoro::Task<> MyHomePageState::_deleteAndRedownload()
{
    if (_downloadPath.isEmpty())
        co_return;
    if (!QFileInfo::exists(_downloadPath)) {
        _startDownload();
        co_return;
    }
    QPointer self(this);
    // Copied so that the attempts stay on one file even if _downloadPath changes during a wait.
    const QString path = _downloadPath;
    for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
        QFile file(path);
        if (file.remove()) {
            qDebug().noquote() << QStringLiteral("已删除损坏的文件: ") + path;
            _startDownload();
            co_return;
        }
        qDebug().noquote() << QStringLiteral("删除文件失败 (%1/%2): %3").arg(attempt).arg(kDeleteTries).arg(file.errorString());
        if (attempt < kDeleteTries) {
            co_await QCoro::sleepFor(_timing.deleteRetryWait);
            if (!self || _disposed)
                co_return;
        }
    }
    _showDownloadErrorDialog(QStringLiteral("文件被占用，无法删除。请关闭可能占用该文件的程序后重试"));
}

QCoro::Task<> MyHomePageState::_handleReturnToMain()
{
    // Only a running download needs the question; a paused or finished one goes straight to the
    // reset. Declining leaves the download and the page as they are.
    if (_isDownloading && !_isPaused) {
        QPointer self(this);
        const bool leave = co_await _view.confirmLeaveDownload();
        if (!self || _disposed || !leave)
            co_return;
        _isActivateEnabled = true;
        // Must come before the reset, which clears the flags but does not itself tell the
        // downloader to stop.
        _pauseDownload();
    }
    _resetAllStates();
}

// Clearing the path matters for the next order, as _autoSetDownloadPath returns early while one is
// set. Zero progress turns the button back to Start. The chosen version, the phone number and the
// remembered folder are not reset here, and changed() comes last so that the widgets see the
// finished state.
void MyHomePageState::_resetAllStates()
{
    _resetProgress();
    _isPaySuccess = false;
    _isPaymentVisible = false;
    _isDownloading = false;
    _isPaused = false;
    _isActivateEnabled = true;
    _downloadProgress = 0;
    _downloadedBytes = 0;
    _totalBytes = 0;
    _downloadSpeed = 0;
    _downloadPath.clear();
    emit changed();
}
