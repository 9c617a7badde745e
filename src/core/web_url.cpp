/*
 * Decides which addresses may be opened, and cuts the private parts from those that are logged or
 * stored. The QUrl form of forLog and zoneIdentifier drop the same parts, set in kLogParts. The
 * text form of forLog passes on to the QUrl form when it can, and withoutQuery puts its result
 * into longer texts.
 */
#include "core/web_url.h"

namespace web_url {

namespace {

constexpr QUrl::FormattingOptions kLogParts = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;

} // namespace

std::optional<QUrl> parse(const QString &text)
{
    // StrictMode rejects a malformed address that the default mode would repair; trimming first
    // keeps surrounding blanks from causing a refusal.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString forLog(const QUrl &url)
{
    return url.adjusted(kLogParts).toString();
}

QString forLog(const QString &address)
{
    const QUrl url(address.trimmed());
    if (url.isValid() && !url.host().isEmpty())
        return forLog(url);
    QString cut = address;
    // Cutting at one mark and then the other ends at whichever came first: "a#b?c" becomes "a#b",
    // then "a".
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = cut.indexOf(mark); at >= 0)
            cut.truncate(at);
    }
    return cut;
}

QString withoutQuery(QString text, const QString &address)
{
    if (address.trimmed().isEmpty())
        return text;
    const QString shown = forLog(address);
    const QUrl url(address.trimmed());
    // Whole addresses go before the pieces below: a piece replaced first would alter the address
    // in the text, and its spelling would no longer match.
    for (const QString &spelling : {address, address.trimmed(), url.toString(QUrl::FullyEncoded), url.toString(),
                                    url.toDisplayString()}) {
        if (!spelling.isEmpty() && spelling != shown)
            text.replace(spelling, shown);
    }
    // QUrl's complaint about an address it cannot parse names the query and the fragment apart
    // ("query = \"token=…\""). Pieces this short would hide ordinary words and hold no secret.
    constexpr qsizetype kShortestSecret = 4;
    const QString trimmed = address.trimmed();
    const qsizetype mark = trimmed.indexOf(QLatin1Char('?'));
    const qsizetype hash = trimmed.indexOf(QLatin1Char('#'));
    // For "h?a=1#f" mark is 1 and hash is 5, so 3 characters, "a=1", are taken; the length -1
    // means up to the end.
    const QString rawQuery = mark < 0 ? QString() : trimmed.mid(mark + 1, hash > mark ? hash - mark - 1 : -1);
    const QString rawFragment = hash < 0 ? QString() : trimmed.mid(hash + 1);
    for (const QString &secret : {rawQuery, rawFragment, url.query(QUrl::FullyEncoded), url.query(),
                                  url.query(QUrl::FullyDecoded), url.fragment(), url.userInfo()}) {
        if (secret.size() >= kShortestSecret)
            text.replace(secret, QStringLiteral("…"));
    }
    return text;
}

QByteArray zoneIdentifier(const QUrl &source)
{
    QByteArray text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const QString scheme = source.scheme().toLower();
    // Any other source still gets the zone lines, only without HostUrl.
    if (source.isValid() && !source.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        text += "HostUrl=" + source.adjusted(kLogParts).toEncoded() + "\r\n";
    return text;
}

} // namespace web_url
