/*
 * Decides which folder downloads use and where a folder picker opens. The remembered folder and
 * the platform default are held separately: load() and save() set the first, while the second is
 * fetched on demand by a coroutine. Folders are checked on disk again at each use, because they
 * can vanish while the program runs.
 */
#include "pages/home/download_location.h"
#include "core/log.h"

#include "core/state/local_state_files.h"
#include "platform/platform.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

DownloadLocation::DownloadLocation(const LocalStateFiles &files, Platform &platform, QObject *parent)
    : QObject(parent), _files(files), _platform(platform)
{
}

void DownloadLocation::load()
{
    const auto saved = _files.read(LocalStateFiles::kDownloadDir);
    if (!saved.ok()) {
        qCDebug(lcDownload).noquote() << QStringLiteral("读取下载目录失败: ") + saved.error();
        return;
    }
    if (!saved.value())
        return;
    const QString folder = saved.value()->trimmed();
    // A folder that is gone is ignored but its entry stays on disk, so it counts again in a later
    // run if it returns.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    _saved = folder;
    qCDebug(lcDownload).noquote() << QStringLiteral("已读取保存的下载目录: ") + folder;
}

void DownloadLocation::save(const QString &folder)
{
    // Set before the write, so the choice holds for this run even when it cannot be stored.
    _saved = folder;
    const auto written = _files.write(LocalStateFiles::kDownloadDir, folder);
    if (written.ok())
        qCDebug(lcDownload).noquote() << QStringLiteral("已保存下载目录: ") + folder;
    else
        qCDebug(lcDownload).noquote() << QStringLiteral("保存下载目录失败: ") + written.error();
}

QString DownloadLocation::pickerStart(const QString &current) const
{
    if (!current.isEmpty() && QFileInfo(current).isDir())
        return current;
    const QString downloads = _platform.downloadsFolder();
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QString();
}

QCoro::Task<QString> DownloadLocation::automaticFolder()
{
    if (_saved && !_saved->isEmpty() && QFileInfo(*_saved).isDir())
        co_return QString(*_saved);
    QPointer self(this);
    const QString folder = co_await _defaultFolder();
    // The object may have been deleted during the wait; no folder is created then.
    if (!self)
        co_return QString();
    // mkpath also succeeds for a folder that already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qCDebug(lcDownload).noquote() << QStringLiteral("创建下载目录失败: ") + folder;
        co_return QString();
    }
    co_return folder;
}

QCoro::Task<QString> DownloadLocation::_defaultFolder()
{
    // An empty answer is remembered too, as the optional is then set.
    if (!_default) {
        QPointer self(this);
        const QString folder = co_await _platform.defaultDownloadFolder();
        // Storing the answer would touch a deleted object, so it is only passed on.
        if (!self)
            co_return folder;
        _default = folder;
    }
    // A copy: QCoro's co_return of an lvalue moves from it, which would empty the cache after one use.
    co_return QString(*_default);
}
