#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

#include <chrono>

class RequestScope;

// What a link from the chat points at, as far as a few cheap requests can tell.
struct DownloadProbe
{
    QString fileName;      // a plain file name; "download" when nothing better was found
    qint64 fileSize = 0;   // bytes; 0 when not reported
    bool isDownload = false;
};

// Each look-up's deadline until its headers are in: the time to connect and to answer, taken together.
struct DownloadProbeTiming
{
    std::chrono::milliseconds knownExtension{10000};
    std::chrono::milliseconds head{13000};
    std::chrono::milliseconds firstByte{13000};
};

namespace download_probe {

// Files up to this size are fetched by the chat window itself; larger ones go to the browser.
inline constexpr qint64 kInWindowLimit = 524288000;

// Whether the address's path ends in one of the extensions that name a file (not a page).
bool isFileExtension(const QString &url);
// Whether a lower-case MIME type is one that names a file.
bool isFileMimeType(const QString &mime);

// The file name a Content-Disposition value gives: one plain, safe file name, "download" when it names none
// (a value with only "filename*=" names none).
QString nameFromDisposition(const QString &disposition);
// The bare MIME type of a Content-Type value, lower case.
QString mimeTypeOf(const QByteArray &contentType);

// "512B", "1.5KB", "12.3MB", "1.25GB".
QString formatFileSize(qint64 bytes);

// Decides in up to three steps: an address ending in a file extension is a file (one HEAD only asks its
// size); else a HEAD, then a GET of the first byte, look for an attachment, a file MIME type or a plain
// binary body. Every failure only moves on; the end of the road is "not a download". Only locals are
// used once a request is out, so whoever owns `network` may abort its replies at any time.
QCoro::Task<DownloadProbe> detectDownloadUrl(RequestScope &requests, QString url,
                                             DownloadProbeTiming timing = {});

} // namespace download_probe
