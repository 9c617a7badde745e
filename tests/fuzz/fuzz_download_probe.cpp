// The header rules of the chat's link look-up: Content-Disposition, Content-Type and the address's
// extension. A name it gives is always one plain file name; a MIME type is always bare and lower case.
#include "fuzz_text.h"

#include "core/chat/download_probe.h"
#include "core/download/file_naming.h"

#include <QUrl>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Lines: Content-Disposition, Content-Type, the address.
    const QByteArray bytes = rawBytes(data, size);
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray disposition = lines.value(0);
    const QByteArray contentType = lines.value(1);
    const QString url = QString::fromUtf8(lines.value(2));

    const QString name = download_probe::nameFromDisposition(QString::fromLatin1(disposition));
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(file_naming::plainName(name) == name);

    const QString mime = download_probe::mimeTypeOf(contentType);
    FUZZ_CHECK(mime == mime.trimmed() && mime == mime.toLower() && !mime.contains(u';'));
    if (download_probe::isFileMimeType(mime))
        FUZZ_CHECK(mime.startsWith(QLatin1String("application/")));

    // The extension comes from the path, never from the query or the fragment; the path is read decoded,
    // as the server reads it ("file%2e7z" is "file.7z").
    if (download_probe::isFileExtension(url))
        FUZZ_CHECK(QUrl(url, QUrl::StrictMode).path().contains(u'.'));

    if (size >= 8) {
        qint64 length = 0;
        std::memcpy(&length, data, 8);
        const QString shown = download_probe::formatFileSize(length);
        FUZZ_CHECK(shown.endsWith(u'B'));
        if (length >= 0)
            FUZZ_CHECK(!shown.startsWith(u'-'));
    }
    return 0;
}
