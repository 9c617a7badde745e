#include "pages/home/order_downloads.h"
#include "core/log.h"

#include "pages/home/home_view.h"
#include "platform/mark_of_web.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

OrderDownloads::OrderDownloads(HomeView &view, DownloadTiming timing, QObject *parent)
    : QObject(parent), _view(view), _timing(std::move(timing)), _installer(_timing)
{
}

OrderDownloads::~OrderDownloads()
{
    _closing = true;
    _installer.stop();
}

void OrderDownloads::noteOrders(const QList<OrderRecord> &orders)
{
    for (const OrderRecord &order : orders) {
        if (!order.downloadSha256.isEmpty())
            _digests.insert(order.downloadUrl, order.downloadSha256);
    }
}

const OrderDownloads::Entry *OrderDownloads::_find(const QString &key) const
{
    const auto found = _entries.find(key);
    return found == _entries.end() ? nullptr : &found->second;
}

OrderDownloads::Look OrderDownloads::look(const QString &key) const
{
    const Entry *entry = _find(key);
    if (entry && entry->foundOnDisk)
        return Look::Completed;
    if (!entry || !entry->job)
        return Look::Start;
    switch (entry->job->state()) {
    case DownloadJob::State::Running:
    case DownloadJob::State::WaitingToRetry:
        return Look::Running;
    case DownloadJob::State::Paused:
        return Look::Paused;
    case DownloadJob::State::Completed:
        // Complete for the rest of the run, even if the file is deleted meanwhile.
        return Look::Completed;
    case DownloadJob::State::Idle:
    case DownloadJob::State::Failed:
    case DownloadJob::State::Cancelled:
        break;
    }
    return Look::Start;
}

DownloadProgress OrderDownloads::figures(const QString &key) const
{
    const Entry *entry = _find(key);
    return entry ? entry->shown : DownloadProgress();
}

int OrderDownloads::retryAttempt(const QString &key) const
{
    const Entry *entry = _find(key);
    return entry && look(key) == Look::Running ? entry->retryAttempt : 0;
}

QString OrderDownloads::downloadPath(const QString &key) const
{
    const Entry *entry = _find(key);
    return entry ? entry->path : QString();
}

bool OrderDownloads::isDownloading(const QString &key) const
{
    const Look shown = look(key);
    return shown == Look::Running || shown == Look::Paused;
}

bool OrderDownloads::isPaused(const QString &key) const
{
    return look(key) == Look::Paused;
}

bool OrderDownloads::hasRunning() const
{
    return std::any_of(_entries.begin(), _entries.end(),
                       [this](const auto &entry) { return look(entry.first) == Look::Running; });
}

void OrderDownloads::pauseAllRunning()
{
    for (const auto &[key, entry] : _entries) {
        if (look(key) == Look::Running)
            pauseOrderDownload(key);
    }
}

void OrderDownloads::pauseOrderDownload(const QString &key)
{
    if (look(key) != Look::Running)
        return;
    _entries.at(key).job->pause();
}

void OrderDownloads::resumeOrderDownload(const QString &key)
{
    if (look(key) != Look::Paused)
        return;
    Entry &entry = _entries.at(key);
    // The speed of the run before the pause says nothing about this one.
    entry.shown.speed = 0;
    entry.job->resume();
}

QCoro::Task<> OrderDownloads::downloadOrderFile(QString key)
{
    if (key.isEmpty() || _closing)
        co_return;
    switch (look(key)) {
    case Look::Running:
        pauseOrderDownload(key);
        co_return;
    case Look::Paused:
        resumeOrderDownload(key);
        co_return;
    case Look::Completed:
        co_return;
    case Look::Start:
        break;
    }
    // Entries are never removed, so the reference holds for as long as this object lives.
    Entry &entry = _entries[key];
    if (entry.path.isEmpty()) {
        if (entry.choosingPath)
            co_return;
        entry.choosingPath = true;
        QPointer self(this);
        const std::optional<QString> folder = co_await _selectOrderDownloadPath();
        if (!self || _closing)
            co_return;
        // An empty answer would be the working folder, which nobody chose.
        if (!folder || folder->isEmpty()) {
            entry.choosingPath = false;
            co_return;
        }
        const QString name = co_await _installer.fileName(key);
        if (!self || _closing)
            co_return;
        entry.choosingPath = false;
        if (name.isEmpty()) {
            _view.toast(QStringLiteral("无法获取文件信息"));
            co_return;
        }
        entry.path = QDir::toNativeSeparators(QDir(*folder).filePath(name));
    }
    if (look(key) != Look::Start || entry.checkingDisk)
        co_return;
    // A failed job goes on with its own .part; only a file at the final name can be complete already.
    entry.checkingDisk = true;
    QPointer self(this);
    const bool downloaded = co_await _installer.isDownloaded(entry.path, key, _digests.value(key));
    if (!self || _closing)
        co_return;
    entry.checkingDisk = false;
    if (look(key) != Look::Start)
        co_return;
    if (downloaded)
        _completeFromDisk(key, entry);
    else
        _startOrderDownload(key, entry);
}

QCoro::Task<std::optional<QString>> OrderDownloads::_selectOrderDownloadPath()
{
    // Opened where the shop's installers go; the folder picked here is not remembered, since the
    // purchase's own folder is not this one.
    return _view.pickFolder(_pickerStart ? _pickerStart() : QString());
}

void OrderDownloads::_startOrderDownload(const QString &key, Entry &entry)
{
    entry.shown = {};
    entry.retryAttempt = 0;
    // A job that failed goes on with its own file: the name it settled on and the bytes it has.
    if (!entry.job) {
        entry.job = _installer.makeJob(key, _digests.value(key), entry.path);
        _watch(*entry.job, entry);
    }
    entry.job->start();
    emit changed();
}

void OrderDownloads::_completeFromDisk(const QString &key, Entry &entry)
{
    // As a job that found its file complete would end: marked, whole, and the same dialog.
    markAsDownloaded(entry.path, QUrl(key));
    entry.foundOnDisk = true;
    const qint64 size = QFileInfo(entry.path).size();
    entry.shown = {1.0, size, size, 0};
    entry.retryAttempt = 0;
    emit changed();
    _showOrderDownloadCompletedDialog(entry.path);
}

void OrderDownloads::_watch(DownloadJob &job, Entry &entry)
{
    connect(&job, &DownloadJob::stateChanged, this, &OrderDownloads::changed);
    connect(&job, &DownloadJob::progress, this, [this, &entry](DownloadProgress report) {
        entry.shown = report;
        entry.retryAttempt = 0;
        emit changed();
    });
    connect(&job, &DownloadJob::retrying, this, [this, &entry](int attempt) {
        entry.retryAttempt = attempt;
        entry.shown.speed = 0;
        emit changed();
    });
    connect(&job, &DownloadJob::targetChanged, this, [this, &entry](const QString &path) {
        entry.path = QDir::toNativeSeparators(path);
        emit changed();
    });
    connect(&job, &DownloadJob::finished, this, [this, &entry, &job](const QString &path) {
        markAsDownloaded(path, QUrl(job.url()));
        entry.path = QDir::toNativeSeparators(path);
        // Reports are spaced out; the job's own figures include the final bytes.
        entry.shown = job.lastProgress();
        entry.shown.speed = 0;
        entry.retryAttempt = 0;
        emit changed();
        _showOrderDownloadCompletedDialog(entry.path);
    });
    connect(&job, &DownloadJob::failed, this, [this, &entry](const QString &message) {
        entry.shown.speed = 0;
        entry.retryAttempt = 0;
        emit changed();
        _view.toast(message);
    });
}

void OrderDownloads::_showOrderDownloadCompletedDialog(const QString &path)
{
    _view.showOrderDownloadCompleted(path, [self = QPointer(this), folder = QFileInfo(path).absolutePath()] {
        if (!self)
            return;
        if (const QString error = self->_view.openFolder(QDir::toNativeSeparators(folder)); !error.isEmpty()) {
            qCDebug(lcDownload).noquote() << QStringLiteral("打开文件夹失败: ") + error;
            self->_view.toast(QStringLiteral("无法打开文件夹"));
        }
    });
}
