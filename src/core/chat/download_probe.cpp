/*
 * Decides whether a chat link leads to a file, and under which name and size, from the address
 * first and response headers after. detectDownloadUrl drives the search: a known extension settles
 * it at once, otherwise a HEAD and then a first-byte request are tried, and the first convincing
 * answer ends it. Both header look-ups go through answerOf, so they judge the same fields in the
 * same form. Names from an address or a header pass through usableName, so a positive result
 * carries a non-empty name. Nothing is remembered between calls; the tables are constant.
 */
#include "core/chat/download_probe.h"

#include "core/download/download_headers.h"
#include "core/download/file_naming.h"
#include "core/download/remote_file.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace download_probe {

namespace {

const auto kDefaultName = QStringLiteral("download");
const QByteArray kShortAgent = QByteArrayLiteral("Mozilla/5.0");
const QByteArray kBrowserAgent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");

// Entries are lower case and have no dot, so the caller must lower-case and cut its text before it
// looks one up. The set is built on the first call and shared afterwards.
const QSet<QString> &fileExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("exe"),  QStringLiteral("msi"),   QStringLiteral("dmg"),   QStringLiteral("pkg"),
        QStringLiteral("deb"),  QStringLiteral("rpm"),   QStringLiteral("apk"),   QStringLiteral("app"),
        QStringLiteral("zip"),  QStringLiteral("rar"),   QStringLiteral("7z"),    QStringLiteral("tar"),
        QStringLiteral("gz"),   QStringLiteral("bz2"),   QStringLiteral("xz"),    QStringLiteral("pdf"),
        QStringLiteral("doc"),  QStringLiteral("docx"),  QStringLiteral("xls"),   QStringLiteral("xlsx"),
        QStringLiteral("ppt"),  QStringLiteral("pptx"),  QStringLiteral("txt"),   QStringLiteral("csv"),
        QStringLiteral("rtf"),  QStringLiteral("odt"),   QStringLiteral("ods"),   QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("png"),   QStringLiteral("gif"),   QStringLiteral("webp"),
        QStringLiteral("bmp"),  QStringLiteral("svg"),   QStringLiteral("ico"),   QStringLiteral("mp3"),
        QStringLiteral("wav"),  QStringLiteral("flac"),  QStringLiteral("aac"),   QStringLiteral("ogg"),
        QStringLiteral("wma"),  QStringLiteral("mp4"),   QStringLiteral("avi"),   QStringLiteral("mkv"),
        QStringLiteral("mov"),  QStringLiteral("wmv"),   QStringLiteral("flv"),   QStringLiteral("iso"),
        QStringLiteral("img"),  QStringLiteral("bin"),   QStringLiteral("dll"),   QStringLiteral("sys"),
        QStringLiteral("bat"),  QStringLiteral("cmd"),   QStringLiteral("ps1"),   QStringLiteral("sh"),
        QStringLiteral("diagcab"), QStringLiteral("ttf"), QStringLiteral("otf"),  QStringLiteral("woff"),
        QStringLiteral("woff2"), QStringLiteral("json"), QStringLiteral("xml"),   QStringLiteral("yaml"),
        QStringLiteral("yml"),  QStringLiteral("ini"),   QStringLiteral("cfg"),   QStringLiteral("conf"),
        QStringLiteral("sql"),  QStringLiteral("db"),    QStringLiteral("sqlite"), QStringLiteral("css"),
        QStringLiteral("js"),   QStringLiteral("ts"),    QStringLiteral("py"),    QStringLiteral("java"),
        QStringLiteral("dart"), QStringLiteral("go"),    QStringLiteral("rs"),
    };
    return extensions;
}

// These are compared as beginnings, not whole types: the single officedocument entry covers the
// longer types of word, sheet and slide files alike.
const QStringList kFileMimePrefixes = {
    QStringLiteral("application/octet-stream"),
    QStringLiteral("application/zip"),
    QStringLiteral("application/x-rar-compressed"),
    QStringLiteral("application/x-7z-compressed"),
    QStringLiteral("application/gzip"),
    QStringLiteral("application/x-tar"),
    QStringLiteral("application/pdf"),
    QStringLiteral("application/x-msdownload"),
    QStringLiteral("application/x-msi"),
    QStringLiteral("application/vnd.ms-excel"),
    QStringLiteral("application/vnd.openxmlformats-officedocument"),
    QStringLiteral("application/x-iso9660-image"),
};

// The name is written to disk: anything that is not one plain, safe file name becomes "download".
QString usableName(const QString &name)
{
    // An empty result is the sign of a name that cannot be used, and it is replaced here so that
    // callers need no check of their own.
    const QString plain = file_naming::plainName(name.trimmed());
    return plain.isEmpty() ? kDefaultName : plain;
}

QString nameFromUrl(const QString &url)
{
    // A failed look-up is passed on as an empty name, so failure and an empty name take the same
    // path.
    const Fallible<QString> name = file_naming::nameFromUrl(url);
    return usableName(name.ok() ? name.value() : QString());
}

// What the HEAD and the first-byte look-ups read alike.
struct Answer
{
    QString disposition;
    QString mime;
    QString name;
    qint64 length = 0;   // Content-Length when 1 or more
};

Answer answerOf(const RemoteFileFacts &facts)
{
    Answer answer;
    // Latin-1 turns each byte into one character, so no byte value can fail to convert. A missing
    // header becomes empty text, which names neither an attachment nor a file.
    answer.disposition = QString::fromLatin1(facts.contentDisposition.value_or(QByteArray()));
    answer.mime = mimeTypeOf(facts.contentType);
    // The name comes from the header alone; without one it is "download", even if the address has
    // a telling last part.
    answer.name = nameFromDisposition(answer.disposition);
    answer.length = facts.size().value_or(0);
    return answer;
}

bool namesAttachment(const Answer &answer)
{
    return answer.disposition.contains(QLatin1String("attachment"));
}

} // namespace

// Only a disposition that names "filename=" is read for a name; one with only "filename*=" is not.
QString nameFromDisposition(const QString &disposition)
{
    if (!disposition.contains(QLatin1String("filename=")))
        return kDefaultName;
    const Fallible<QString> name = file_naming::nameFromContentDisposition(disposition);
    return usableName(name.ok() ? name.value() : QString());
}

QString mimeTypeOf(const QByteArray &contentType)
{
    // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon the whole value is the
    // first section, and an empty value stays empty.
    return QString::fromLatin1(contentType).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool isFileExtension(const QString &url)
{
    // Strict parsing makes an address with illegal characters invalid, and such an address counts
    // as having no file extension.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    // The path leaves out the query and the fragment: "/a.zip?x=1" ends in "zip", while
    // "/get?f=a.zip" has no extension.
    const QString path = parsed.path().toLower();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A final dot has nothing behind it to look up. A dot in an earlier folder does no harm:
    // "/v1.2/setup" gives "2/setup", which is not in the set.
    if (dot < 0 || dot == path.size() - 1)
        return false;
    return fileExtensions().contains(path.mid(dot + 1));
}

bool isFileMimeType(const QString &mime)
{
    return std::any_of(kFileMimePrefixes.cbegin(), kFileMimePrefixes.cend(),
                       [&mime](const QString &prefix) { return mime.startsWith(prefix); });
}

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    constexpr qint64 kGiB = 1024 * kMiB;
    // The limits are tested so that the last return is left with 1 MiB up to just under 1 GiB. The
    // division is done in double to keep the fraction: 1536 gives "1.5KB", and 1342177280 gives
    // "1.25GB".
    if (bytes < kKiB)
        return QString::number(bytes) + QStringLiteral("B");
    if (bytes < kMiB)
        return QString::number(double(bytes) / kKiB, 'f', 1) + QStringLiteral("KB");
    if (bytes >= kGiB)
        return QString::number(double(bytes) / kGiB, 'f', 2) + QStringLiteral("GB");
    return QString::number(double(bytes) / kMiB, 'f', 1) + QStringLiteral("MB");
}

QCoro::Task<DownloadProbe> detectDownloadUrl(RequestScope &requests, QString url, DownloadProbeTiming timing)
{
    const QUrl address(url);
    // The extension alone makes the link a download. The request that follows can only add a size,
    // so when none is reported the result is still positive with size 0.
    if (isFileExtension(url)) {
        const QString name = nameFromUrl(url);
        const ProbeOptions options{kShortAgent, false};
        const RemoteFileFacts facts = co_await RemoteFile::probe(requests, address, timing.knownExtension, options);
        co_return DownloadProbe{name, facts.size().value_or(0), true};
    }

    // An error page's headers describe the error page, not the file: only a 2xx answer is read.
    const ProbeOptions headOptions{kShortAgent, false};
    const RemoteFileFacts head = co_await RemoteFile::probe(requests, address, timing.head, headOptions);
    if (head.ok) {
        const Answer answer = answerOf(head);
        // An attachment or a file type is proof enough by itself, so the length may be 0 (unknown)
        // here.
        if (namesAttachment(answer) || isFileMimeType(answer.mime))
            co_return DownloadProbe{answer.name, answer.length, true};
        // A weaker sign needs a length too: "image/png" with 2048 bytes passes, while
        // "application/xhtml+xml" is stopped by "html". An answer without a length falls through
        // to the first-byte request.
        if (!answer.mime.startsWith(QLatin1String("text/")) && !answer.mime.contains(QLatin1String("html"))
            && !answer.mime.contains(QLatin1String("json")) && answer.length > 0)
            co_return DownloadProbe{answer.name, answer.length, true};
    }

    const ProbeOptions rangeOptions{kBrowserAgent, true};
    const RemoteFileFacts first = co_await RemoteFile::probe(requests, address, timing.firstByte, rangeOptions);
    if (first.ok) {
        const Answer answer = answerOf(first);
        // The length in the answer is not used, because for a partial reply it counts only the
        // bytes sent. The full size is the total in the range: "bytes 0-0/5000" means 5000.
        // Without a readable positive total the size stays 0.
        qint64 size = 0;
        if (first.contentRange) {
            if (const auto range = download_headers::parseContentRange(*first.contentRange); range && range->total > 0)
                size = range->total;
        }
        if (namesAttachment(answer) || isFileMimeType(answer.mime))
            co_return DownloadProbe{answer.name, size, true};
        // Status 206 means the server serves this address in byte ranges, which is taken as the
        // sign of a file unless the type is text or HTML.
        if (first.status == 206 && !answer.mime.startsWith(QLatin1String("text/"))
            && !answer.mime.contains(QLatin1String("html")))
            co_return DownloadProbe{answer.name, size, true};
    }
    // Failed requests and ordinary pages both end here, so the caller cannot tell them apart from
    // this result.
    co_return DownloadProbe{QString(), 0, false};
}

} // namespace download_probe
