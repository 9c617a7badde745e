/*
 * Reads a catalogue reply into version records: listFrom insists that "data" is a list and passes
 * each object in it to fromJson, which takes the texts and settles on one price. An unusable price
 * leaves that version without one and does not fail the list.
 */
#include "core/shop/software_version.h"

#include "core/json_text.h"

#include <QJsonArray>

#include <cmath>

SoftwareVersion SoftwareVersion::fromJson(const QJsonObject &entry)
{
    SoftwareVersion version;
    version.id = json_text::of(entry.value(QLatin1String("id")));
    version.name = json_text::of(entry.value(QLatin1String("name")));
    for (const char *key : {"price", "softPrice", "couponSoftPrice"}) {
        const QJsonValue value = entry.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) {
            bool ok = false;
            const double number = json_text::of(value).trimmed().toDouble(&ok);
            if (ok && std::isfinite(number) && number >= 0)
                version.price = number;
            // Stops at the first key present, usable or not: a price of -1 beside a softPrice of
            // 10 gives no price, not 10.
            break;
        }
    }
    return version;
}

Fallible<QList<SoftwareVersion>> SoftwareVersion::listFrom(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isArray())
        return Fallible<QList<SoftwareVersion>>::failure(QStringLiteral("the catalogue's data is not a list"));
    QList<SoftwareVersion> versions;
    for (const QJsonValue &entry : data.toArray()) {
        if (entry.isObject())
            versions.append(fromJson(entry.toObject()));
    }
    return Fallible<QList<SoftwareVersion>>::success(versions);
}
