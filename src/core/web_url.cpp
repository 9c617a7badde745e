#include "core/web_url.h"

namespace web_url {

namespace {

constexpr QUrl::FormattingOptions kLogParts = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;

} // namespace

std::optional<QUrl> parse(const QString &text)
{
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
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = cut.indexOf(mark); at >= 0)
            cut.truncate(at);
    }
    return cut;
}

QString withoutQuery(QString text, const QUrl &url)
{
    if (url.isEmpty())
        return text;
    const QString shown = forLog(url);
    for (const QString &spelling : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString(),
                                    url.toString(QUrl::FullyDecoded)}) {
        if (!spelling.isEmpty() && spelling != shown)
            text.replace(spelling, shown);
    }
    return text;
}

QByteArray zoneIdentifier(const QUrl &source)
{
    QByteArray text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const QString scheme = source.scheme().toLower();
    if (source.isValid() && !source.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        text += "HostUrl=" + source.adjusted(kLogParts).toEncoded() + "\r\n";
    return text;
}

} // namespace web_url
