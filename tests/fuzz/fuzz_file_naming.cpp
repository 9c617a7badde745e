// Installer names from URLs and Content-Disposition, and the download headers read as numbers. Whatever
// the server sends, a name that comes out is one plain Windows file name in the chosen folder, and every
// number is one the header really wrote.
#include "fuzz_text.h"

#include "core/download/download_headers.h"
#include "core/download/file_naming.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// Windows maps these to devices whatever follows the first dot, blanks before it ignored.
bool isDeviceName(const QString &name)
{
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList kWhole = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                       QStringLiteral("NUL")};
    if (kWhole.contains(base))
        return true;
    if (base.size() != 4 || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar digit = base.at(3);
    if (digit >= u'1' && digit <= u'9')
        return true;
    return (digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3');
}

void checkPlain(const QString &name)
{
    if (name.isEmpty())
        return;
    for (const QChar c : name) {
        FUZZ_CHECK(c != u'/' && c != u'\\');
        FUZZ_CHECK(!QStringLiteral("<>:\"|?*").contains(c));
        FUZZ_CHECK(c.category() != QChar::Other_Control);
    }
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    // Windows drops trailing dots and blanks, so the file would land under another name.
    FUZZ_CHECK(!name.endsWith(u'.') && !name.endsWith(u' '));
    FUZZ_CHECK(!isDeviceName(name));
    FUZZ_CHECK(name.size() <= 255);
    // A plain name stays as it is.
    FUZZ_CHECK(file_naming::plainName(name) == name);
}

void checkName(const Fallible<QString> &name)
{
    if (!name.ok()) {
        FUZZ_CHECK(!name.error().isEmpty());
        return;
    }
    checkPlain(file_naming::plainName(name.value()));
}

bool asciiDigits(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkHeaders(const QByteArray &value)
{
    if (const std::optional<qint64> length = download_headers::parseLength(value)) {
        FUZZ_CHECK(*length >= 0);
        const QByteArray digits = value.trimmed();
        FUZZ_CHECK(asciiDigits(digits));
        FUZZ_CHECK(digits.toLongLong() == *length);
        const Fallible<bool> complete = file_naming::matchesContentLength(*length, value);
        FUZZ_CHECK(complete.ok() && complete.value());
    }
    const Fallible<bool> complete = file_naming::matchesContentLength(5, value);
    if (complete.ok() && complete.value())
        FUZZ_CHECK(download_headers::parseLength(value) == 5);

    if (const auto range = download_headers::parseContentRange(value)) {
        FUZZ_CHECK((range->first < 0) == (range->last < 0));
        FUZZ_CHECK(range->first >= -1 && range->total >= -1);
        FUZZ_CHECK(range->first <= range->last);
        if (range->total >= 0)
            FUZZ_CHECK(range->last < range->total);
        // "bytes */N" says only the size, so it must say one.
        if (range->first < 0)
            FUZZ_CHECK(range->total >= 0);
    }

    const qsizetype newline = value.indexOf('\n');
    const QByteArray digest = download_headers::announcedSha256(value.left(newline), newline < 0 ? QByteArray()
                                                                                             : value.mid(newline + 1));
    FUZZ_CHECK(digest.isEmpty() || digest.size() == 32);
}

void checkSum(const std::uint8_t *data, std::size_t size)
{
    if (size < 16)
        return;
    qint64 start = 0, length = 0;
    std::memcpy(&start, data, 8);
    std::memcpy(&length, data + 8, 8);
    qint64 exact = 0;
    const bool overflows = __builtin_add_overflow(start, length, &exact);
    const std::optional<qint64> sum = download_headers::checkedSum(start, length);
    if (start < 0 || length < 0 || overflows)
        FUZZ_CHECK(!sum);
    else
        FUZZ_CHECK(sum == exact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = utf8Text(data, size);
    checkPlain(file_naming::plainName(text));
    checkName(file_naming::nameFromUrl(text));
    checkName(file_naming::lastPathSegment(text));
    checkName(file_naming::nameFromContentDisposition(text));
    checkHeaders(rawBytes(data, size));
    checkSum(data, size);
    return 0;
}
