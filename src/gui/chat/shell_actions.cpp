/*
 * Hands addresses and files to the desktop's own programs. Both functions return an empty string
 * on success and otherwise a message to show, so callers test for emptiness.
 */
#include "gui/chat/shell_actions.h"

#ifdef Q_OS_WIN
#include "platform/win/win32_system.h"
#endif

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace shell_actions {

QString openInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url) ? QString()
                                          : QStringLiteral("系统没有可以打开 %1 的程序").arg(url.toDisplayString());
}

QString revealFile(const QString &path)
{
#ifdef Q_OS_WIN
    // Explorer from the Windows folder, as its own process, with "/select,": the file comes up selected.
    return win32::showFileInFolder(QDir::toNativeSeparators(path).toStdWString())
               ? QString()
               : QStringLiteral("explorer could not be started for %1").arg(path);
#else
    // Opens the containing folder without selecting the file: "/home/a/b.png" opens "/home/a". The
    // message names that folder too, not the file.
    const QString folder = QFileInfo(path).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder))
               ? QString()
               : QStringLiteral("the system has no program to show %1").arg(folder);
#endif
}

} // namespace shell_actions
