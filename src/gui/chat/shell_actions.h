#pragma once

#include <QString>
#include <QUrl>

// Handing things over to the rest of the desktop. Each answers why it failed, "" when it worked.
namespace shell_actions {

QString openInBrowser(const QUrl &url);
// Windows: an Explorer window with the file selected; elsewhere the file's folder in the file manager.
QString revealFile(const QString &path);

} // namespace shell_actions
