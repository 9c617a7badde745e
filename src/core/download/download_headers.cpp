/*
 * Reads sizes, ranges and digests out of header values and returns nothing for a malformed one.
 * Numbers pass a pattern first and then number(), which turns away what overflows; both digest
 * headers go through firstSha256(), each with its own way of unwrapping the value.
 */
#include "core/download/download_headers.h"

#include <QList>
#include <QRegularExpression>

#include <limits>

namespace download_headers {

namespace {

constexpr qsizetype kSha256Size = 32;

std::optional<qint64> number(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // toLongLong() clears ok on overflow, so 9223372036854775808, one past the maximum, gives
    // nullopt.
    return ok && value >= 0 ? std::optional(value) : std::nullopt;
}

QByteArray decodeSha256(QByteArray base64)
{
    base64 = base64.trimmed();
    if (base64.size() >= 2 && base64.startsWith('"') && base64.endsWith('"'))
        base64 = base64.mid(1, base64.size() - 2);
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    // Valid base64 may still have the wrong length: "AAAA" decodes to 3 bytes and counts as no
    // digest.
    return decoded && decoded.decoded.size() == kSha256Size ? decoded.decoded : QByteArray();
}

// Members of a comma-separated list of "name=value"; base64 has no commas, so a plain split is enough.
template <typename Take>
QByteArray firstSha256(const QByteArray &header, Take take)
{
    for (const QByteArray &member : header.split(',')) {
        // The first '=' ends the name; base64 padding may put more of them at the end of the
        // value.
        const qsizetype equals = member.indexOf('=');
        if (equals <= 0)
            continue;
        if (member.left(equals).trimmed().compare("sha-256", Qt::CaseInsensitive) != 0)
            continue;
        // A sha-256 member that does not decode is passed over, and a later one can still supply
        // the digest.
        if (const QByteArray sha = take(member.mid(equals + 1).trimmed()); !sha.isEmpty())
            return sha;
    }
    return {};
}

} // namespace

std::optional<ContentRange> parseContentRange(const QByteArray &value)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    // Unset for the "*" form, which leaves first and last both at -1.
    if (match.hasCaptured(1)) {
        const auto first = number(match.captured(1));
        const auto last = number(match.captured(2));
        if (!first || !last || *last < *first)
            return std::nullopt;
        range.first = *first;
        range.last = *last;
    }
    if (match.captured(3) != QStringLiteral("*")) {
        const auto total = number(match.captured(3));
        // last counts from zero and is inclusive: with a total of 100 it may be 99 at most.
        if (!total || (range.last >= 0 && range.last >= *total))
            return std::nullopt;
        range.total = *total;
    }
    if (range.first < 0 && range.total < 0)
        return std::nullopt;
    return range;
}

std::optional<qint64> parseLength(const QByteArray &value)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = digits.match(QString::fromLatin1(value));
    return match.hasMatch() ? number(match.captured(1)) : std::nullopt;
}

QByteArray announcedSha256(const QByteArray &reprDigest, const QByteArray &digest)
{
    const QByteArray structured = firstSha256(reprDigest, [](const QByteArray &value) {
        // A structured byte sequence sits between colons.
        if (value.size() < 2 || !value.startsWith(':') || !value.endsWith(':'))
            return QByteArray();
        return decodeSha256(value.mid(1, value.size() - 2));
    });
    if (!structured.isEmpty())
        return structured;
    return firstSha256(digest, decodeSha256);
}

std::optional<qint64> checkedSum(qint64 start, qint64 length)
{
    // Compared by subtraction, since start + length could itself overflow; start is known not to
    // be negative by then. With start 5 below the maximum, a length of 5 passes and 6 does not.
    if (start < 0 || length < 0 || length > std::numeric_limits<qint64>::max() - start)
        return std::nullopt;
    return start + length;
}

} // namespace download_headers
