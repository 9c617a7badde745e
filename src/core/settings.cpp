#include "core/settings.h"

#include <QUrl>

namespace {

const auto kShopUrlVariable = QStringLiteral("TORVANE_SHOP_URL");
const auto kChatUrlVariable = QStringLiteral("TORVANE_CHAT_URL");
const auto kPromoImageUrlVariable = QStringLiteral("TORVANE_PROMO_IMAGE_URL");
const auto kSegmentedDownloadsVariable = QStringLiteral("TORVANE_SEGMENTED_DOWNLOADS");

// Every shop path is appended to the base, so a base without its slash would glue host and path together.
QString withTrailingSlash(QString url)
{
    if (!url.endsWith(QLatin1Char('/')))
        url.append(QLatin1Char('/'));
    return url;
}

// Chat paths start with "/", so a trailing slash on the base would double it.
QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString valueOr(const QProcessEnvironment &env, const QString &name, const QString &fallback)
{
    const QString value = env.value(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

// "0", "off", "false" or "no" turns a switch off, any other value on; without a value it keeps its default.
bool switchOr(const QProcessEnvironment &env, const QString &name, bool fallback)
{
    const QString value = env.value(name).trimmed().toLower();
    if (value.isEmpty())
        return fallback;
    return !(value == QStringLiteral("0") || value == QStringLiteral("off") || value == QStringLiteral("false")
             || value == QStringLiteral("no"));
}

} // namespace

QString Settings::orderDomain() const
{
    return QUrl(shopBaseUrl).host();
}

Settings Settings::compiledDefaults()
{
    return {withTrailingSlash(QStringLiteral(TORVANE_DEFAULT_SHOP_URL)),
            withoutTrailingSlash(QStringLiteral(TORVANE_DEFAULT_CHAT_URL)),
            QStringLiteral(TORVANE_DEFAULT_PROMO_IMAGE_URL), true};
}

Settings Settings::fromEnvironment(const QProcessEnvironment &env)
{
    const Settings defaults = compiledDefaults();
    return {withTrailingSlash(valueOr(env, kShopUrlVariable, defaults.shopBaseUrl)),
            withoutTrailingSlash(valueOr(env, kChatUrlVariable, defaults.chatBaseUrl)),
            valueOr(env, kPromoImageUrlVariable, defaults.promoImageUrl),
            switchOr(env, kSegmentedDownloadsVariable, defaults.segmentedDownloads)};
}
