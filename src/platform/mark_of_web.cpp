/*
 * On Windows, writes the text that web_url builds for the source address into a named stream
 * attached to the downloaded file, leaving its main contents alone. Failures are logged and not
 * returned, so the caller goes on either way.
 */
#include "platform/mark_of_web.h"

#include "core/log.h"
#include "core/web_url.h"

#include <QDebug>
#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void markAsDownloaded(const QString &path, const QUrl &source)
{
#ifdef Q_OS_WIN
    const QByteArray text = web_url::zoneIdentifier(source);
    const QString stream = QDir::toNativeSeparators(path) + QStringLiteral(":Zone.Identifier");
    // CREATE_ALWAYS acts on the stream, so an earlier mark is replaced rather than appended to.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(stream.utf16()), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        qCWarning(lcDownload).noquote()
            << QStringLiteral("无法标记下载的文件 (错误 %1): ").arg(GetLastError()) + QDir::toNativeSeparators(path);
        return;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr);
    // Taken before CloseHandle, which may change the last error; a short write leaves it 0.
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (!ok || written != DWORD(text.size())) {
        qCWarning(lcDownload).noquote()
            << QStringLiteral("无法标记下载的文件 (错误 %1): ").arg(error) + QDir::toNativeSeparators(path);
    }
#else
    // Linux has no zone to mark; the desktop asks before running a file that is not executable anyway.
    Q_UNUSED(path);
    Q_UNUSED(source);
#endif
}
