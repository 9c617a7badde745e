// A shop reply's body: the JSON reading agrees with the JSON parser, the catalogue's versions and the
// order rows read back the same when written again, and no price is ever anything but a finite number.
#include "fuzz_text.h"

#include "core/json_text.h"
#include "core/orders/order_query_service.h"
#include "core/orders/order_record.h"
#include "core/shop/shop_reply.h"
#include "core/shop/software_version.h"

#include <QJsonObject>

#include <cmath>

namespace {

void checkCatalogue(const QJsonObject &reply)
{
    const Fallible<QList<SoftwareVersion>> versions = SoftwareVersion::listFrom(reply);
    FUZZ_CHECK(versions.ok() == reply.value(QLatin1String("data")).isArray());
    if (!versions.ok()) {
        FUZZ_CHECK(!versions.error().isEmpty());
        return;
    }
    QJsonArray rewritten;
    for (const SoftwareVersion &version : versions.value()) {
        FUZZ_CHECK(!version.price || (std::isfinite(*version.price) && *version.price >= 0));
        QJsonObject entry{{QStringLiteral("id"), version.id}, {QStringLiteral("name"), version.name}};
        if (version.price)
            entry.insert(QStringLiteral("price"), json_text::decimal(*version.price));
        rewritten.append(entry);
    }
    const Fallible<QList<SoftwareVersion>> again =
        SoftwareVersion::listFrom(QJsonObject{{QStringLiteral("data"), rewritten}});
    FUZZ_CHECK(again.ok() && again.value() == versions.value());
}

void checkOrderRows(const QJsonObject &reply)
{
    const QList<OrderRecord> orders = OrderQueryService::parseOrderList(reply);
    const QJsonArray rows = reply.value(QLatin1String("data")).toArray();
    FUZZ_CHECK(orders.size() <= rows.size());
    QJsonArray rewritten;
    for (const OrderRecord &order : orders) {
        // A row without an address offers nothing to download and is not shown.
        FUZZ_CHECK(!order.downloadUrl.isEmpty());
        // A digest is kept only in the one form the download can check.
        FUZZ_CHECK(order.downloadSha256.isEmpty() || isSha256Hex(order.downloadSha256));
        rewritten.append(QJsonObject{{QStringLiteral("phone"), order.phone},
                                     {QStringLiteral("productName"), order.name},
                                     {QStringLiteral("video_url"), order.videoUrl},
                                     {QStringLiteral("download_url"), order.downloadUrl},
                                     {QStringLiteral("download_sha256"), order.downloadSha256}});
    }
    const QJsonObject again{{QStringLiteral("code"), 0}, {QStringLiteral("data"), rewritten}};
    FUZZ_CHECK(OrderQueryService::parseOrderList(again) == orders);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ShopReply reply;
    reply.status = 200;
    reply.text = utf8Text(data, size);
    FUZZ_CHECK(reply.ok());
    const Fallible<QJsonObject> json = reply.json();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.text.toUtf8(), &error);
    FUZZ_CHECK(json.ok() == (error.error == QJsonParseError::NoError && document.isObject()));
    if (!json.ok()) {
        FUZZ_CHECK(json.error().startsWith(QLatin1String("not JSON")));
        return 0;
    }
    checkCatalogue(json.value());
    checkOrderRows(json.value());
    return 0;
}
