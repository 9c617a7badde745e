/*
 * Each lookup builds two candidate paths from one folder, tests the disk and returns a path either
 * way, so a caller must still handle a file that is not there. Data prefers the copy beside the
 * executable, modules prefer the installed one.
 */
#include "core/install_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace install_layout {

namespace {

QDir folderOf(const QString &executableFolder)
{
    return QDir(executableFolder.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolder);
}

} // namespace

QString dataFile(const QString &relative, const QString &executableFolder)
{
    const QDir folder = folderOf(executableFolder);
    const QString beside = folder.filePath(QStringLiteral("data/") + relative);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../share/torvane/") + relative));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString moduleFile(const QString &baseName, const QString &executableFolder)
{
    const QDir folder = folderOf(executableFolder);
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../lib/torvane/") + baseName));
    // QLibrary adds the prefix and suffix of the system; look for the file it would load.
    const QString fileName = QStringLiteral("lib") + baseName + QStringLiteral(".so");
    // The test needs the full file name, yet the path returned keeps the bare base name:
    // "torvane_sound" is looked up as libtorvane_sound.so and returned as a path ending in
    // lib/torvane/torvane_sound.
    if (QFileInfo::exists(QDir(QFileInfo(installed).path()).filePath(fileName)))
        return installed;
    return folder.filePath(baseName);
}

} // namespace install_layout
