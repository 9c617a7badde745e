#include "core/download/file_naming.h"

#include "core/download/download_headers.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace file_naming {

namespace {

const QString kUtf8NameMarker = QStringLiteral("filename*=UTF-8''");
const QString kQuotedNameMarker = QStringLiteral("filename=\"");
const QString kBareNameMarker = QStringLiteral("filename=");
const QString kForbiddenNameCharacters = QStringLiteral("<>:\"|?*");
// NTFS stores at most 255 UTF-16 code units in one name, the unit QString counts in.
constexpr qsizetype kMaxNameLength = 255;
const QStringList kReservedDeviceNames = {
    QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
    QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
    QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
    QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
    QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
    QStringLiteral("LPT8"), QStringLiteral("LPT9"),
    // Windows also takes the superscript digits, the ones Latin-1 has, for device numbers.
    QStringLiteral("COM\u00B9"), QStringLiteral("COM\u00B2"), QStringLiteral("COM\u00B3"),
    QStringLiteral("LPT\u00B9"), QStringLiteral("LPT\u00B2"), QStringLiteral("LPT\u00B3"),
};

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Decodes strictly: a lenient decoder would keep "%zz" as it is and hand a name nobody sent to the disk.
Fallible<QString> percentDecoded(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
            return Fallible<QString>::failure(
                QStringLiteral("invalid percent encoding at position %1 of \"%2\"").arg(QString::number(i), text));
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return Fallible<QString>::failure(QStringLiteral("percent-encoded text is not UTF-8: \"%1\"").arg(text));
    return Fallible<QString>::success(decoded);
}

// The path exactly as written in the URL. QUrl itself turns a bad "%zz" into "%25zz", which would hide
// the very sequence that has to be refused.
QString rawPath(const QString &text, const QUrl &parsed)
{
    const QString rest = text.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
    qsizetype start = parsed.scheme().isEmpty() ? 0 : parsed.scheme().size() + 1;
    if (QStringView(rest).mid(start).startsWith(QLatin1String("//"))) {
        start = rest.indexOf(QLatin1Char('/'), start + 2);
        if (start < 0)
            return QString();
    }
    return rest.mid(start);
}

// Marks that reorder the text around them: "invoice\u202Egpj.exe" shows as "invoiceexe.jpg", a program
// dressed as a picture.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isReservedDeviceName(const QString &name)
{
    // Windows maps these names to devices whatever the extension, and ignores blanks before the dot.
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return kReservedDeviceNames.contains(base, Qt::CaseInsensitive);
}

} // namespace

Fallible<QString> lastPathSegment(const QString &url)
{
    const QString text = url.trimmed();
    if (text.isEmpty())
        return Fallible<QString>::failure(QStringLiteral("下载地址为空"));
    const QUrl parsed(text, QUrl::TolerantMode);
    if (!parsed.isValid())
        return Fallible<QString>::failure(parsed.errorString());
    // Every segment is decoded, not just the last: a bad sequence anywhere means the URL is not what it claims.
    QString last;
    const QStringList segments = rawPath(text, parsed).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        const Fallible<QString> decoded = percentDecoded(segment);
        if (!decoded.ok())
            return decoded;
        last = decoded.value();
    }
    return Fallible<QString>::success(last);
}

Fallible<QString> nameFromUrl(const QString &url)
{
    const Fallible<QString> last = lastPathSegment(url);
    if (!last.ok() || last.value().contains(QLatin1Char('.')))
        return last;
    return Fallible<QString>::success(QString());
}

Fallible<QString> nameFromContentDisposition(const QString &header)
{
    if (const qsizetype at = header.indexOf(kUtf8NameMarker); at >= 0) {
        const qsizetype start = at + kUtf8NameMarker.size();
        const qsizetype end = header.indexOf(QLatin1Char(';'), start);
        return percentDecoded(header.mid(start, end < 0 ? -1 : end - start));
    }
    if (const qsizetype at = header.indexOf(kQuotedNameMarker); at >= 0) {
        const qsizetype start = at + kQuotedNameMarker.size();
        const qsizetype end = header.indexOf(QLatin1Char('"'), start);
        if (end < 0)
            return Fallible<QString>::success(QString());
        return percentDecoded(header.mid(start, end - start));
    }
    // Many servers write the name bare (a token), some in single quotes.
    if (const qsizetype at = header.indexOf(kBareNameMarker); at >= 0) {
        const qsizetype start = at + kBareNameMarker.size();
        const qsizetype end = header.indexOf(QLatin1Char(';'), start);
        QString name = header.mid(start, end < 0 ? -1 : end - start).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\'')))
            name = name.mid(1, name.size() - 2);
        return percentDecoded(name.trimmed());
    }
    return Fallible<QString>::success(QString());
}

QString plainName(const QString &name)
{
    const qsizetype lastSeparator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString plain = name.mid(lastSeparator + 1);
    if (plain.isEmpty() || plain.size() > kMaxNameLength || plain == QLatin1String(".") || plain == QLatin1String(".."))
        return QString();
    // The name comes from the server and the installer is written under it, then started: a name Windows
    // would refuse, silently shorten (trailing dots and blanks), read as a stream (":") or as a device
    // must not reach the disk, or the file lands somewhere else than where it is later looked for.
    for (const QChar c : plain) {
        if (c.category() == QChar::Other_Control || isBidiControl(c) || kForbiddenNameCharacters.contains(c))
            return QString();
    }
    if (plain.endsWith(QLatin1Char('.')) || plain.endsWith(QLatin1Char(' ')) || isReservedDeviceName(plain))
        return QString();
    return plain;
}

Fallible<bool> matchesContentLength(qint64 fileSize, const std::optional<QByteArray> &contentLength)
{
    if (!contentLength)
        return Fallible<bool>::success(false);
    const std::optional<qint64> length = download_headers::parseLength(*contentLength);
    if (!length)
        return Fallible<bool>::failure(
            QStringLiteral("content-length is not an integer: \"%1\"").arg(QString::fromUtf8(*contentLength)));
    return Fallible<bool>::success(*length == fileSize);
}

} // namespace file_naming
