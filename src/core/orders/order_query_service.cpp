/*
 * Asks the shop client for orders by device or by phone and turns the reply into records. Both
 * queries take the same path: they await listOrders(), let interpret() sort the reply into one
 * outcome, then log it and choose what the caller gets. parseOrderList() does the row work and can
 * also be called alone, so it tests the reply again through carriesRows().
 */
#include "core/orders/order_query_service.h"
#include "core/log.h"

#include "core/json_text.h"
#include "core/shop/shop_client.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const auto kNetworkFailedMessage = QStringLiteral("网络连接失败，请检查网络后重试");
const auto kTimedOutMessage = QStringLiteral("请求超时，请稍后重试");
const auto kQueryFailedMessage = QStringLiteral("查询失败，请稍后重试");

// Only the number 0 is success; a "0" in quotes is not.
bool carriesRows(const QJsonObject &reply)
{
    const QJsonValue code = reply.value(QStringLiteral("code"));
    return code.isDouble() && code.toDouble() == 0 && reply.value(QStringLiteral("data")).isArray();
}

// orders is filled only for Rows, and may be empty even then: an empty data array, or rows that
// all lack a download URL, give Rows with no orders and not NoResult.
struct ListOutcome
{
    enum class Kind { Rows, NoResult, Socket, Timeout, Error };
    Kind kind;
    QList<OrderRecord> orders;
    QString error;   // for Error
};

// The checks run from the outside in: transport, HTTP status, JSON, then rows. A transport failure
// must be ruled out before the status is read, or it could pass for a server with nothing to show.
// A 404 gives NoResult without its body being parsed, while a 200 with broken JSON gives Error.
ListOutcome interpret(const ShopReply &reply)
{
    switch (reply.failure) {
    case ShopReply::Failure::Socket:
        return {ListOutcome::Kind::Socket, {}, reply.errorText};
    case ShopReply::Failure::Timeout:
        return {ListOutcome::Kind::Timeout, {}, reply.errorText};
    case ShopReply::Failure::Client:
        return {ListOutcome::Kind::Error, {}, reply.errorText};
    case ShopReply::Failure::None:
        break;
    }
    // A server that answers but not with 200 simply has nothing to show.
    if (reply.status != 200)
        return {ListOutcome::Kind::NoResult, {}, {}};
    const Fallible<QJsonObject> body = reply.json();
    if (!body.ok())
        return {ListOutcome::Kind::Error, {}, body.error()};
    if (!carriesRows(body.value()))
        return {ListOutcome::Kind::NoResult, {}, {}};
    const QJsonArray data = body.value().value(QStringLiteral("data")).toArray();
    // One element that is not an object rejects the whole list. It has to be caught here, since
    // parseOrderList() drops such an element silently. With an object followed by the number 5,
    // the error names order 1, as the index counts from 0.
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (!data.at(i).isObject())
            return {ListOutcome::Kind::Error, {}, QStringLiteral("order %1 of the list is not an object").arg(i)};
    }
    return {ListOutcome::Kind::Rows, OrderQueryService::parseOrderList(body.value()), {}};
}

} // namespace

OrderQueryService::OrderQueryService(ShopClient &shop) : _shop(shop)
{
}

// deviceId is taken by value so that the coroutine holds its own copy across the wait; a reference
// could dangle once the caller has moved on.
QCoro::Task<QList<OrderRecord>> OrderQueryService::queryOrdersByDeviceId(QString deviceId)
{
    qCDebug(lcShop).noquote() << QStringLiteral("开始按设备ID查询订单 - deviceId: ") + deviceId;
    const ShopReply reply =
        co_await _shop.listOrders(ShopClient::ListBy::DeviceId, deviceId, QDateTime::currentMSecsSinceEpoch());
    // From here on only locals: the service may be gone by the time the reply arrives.
    const ListOutcome outcome = interpret(reply);
    switch (outcome.kind) {
    case ListOutcome::Kind::Rows:
        qCDebug(lcShop).noquote() << QStringLiteral("按设备ID查询到 %1 条订单").arg(outcome.orders.size());
        co_return outcome.orders;
    case ListOutcome::Kind::NoResult:
        break;
    case ListOutcome::Kind::Socket:
        qCDebug(lcShop).noquote() << QStringLiteral("网络连接失败");
        break;
    case ListOutcome::Kind::Timeout:
        qCDebug(lcShop).noquote() << QStringLiteral("请求超时");
        break;
    case ListOutcome::Kind::Error:
        qCDebug(lcShop).noquote() << QStringLiteral("按设备ID查询订单出错: ") + outcome.error;
        break;
    }
    // Every outcome but Rows ends here, so a caller cannot tell a failed check from a computer
    // without orders; only the log shows the difference.
    co_return QList<OrderRecord>();
}

QCoro::Task<Fallible<QList<OrderRecord>>> OrderQueryService::queryOrdersByPhone(QString phone)
{
    using Result = Fallible<QList<OrderRecord>>;
    qCDebug(lcShop).noquote() << QStringLiteral("开始按手机号查询订单 - phone: ") + phone;
    const ShopReply reply =
        co_await _shop.listOrders(ShopClient::ListBy::Phone, phone, QDateTime::currentMSecsSinceEpoch());
    // From here on only locals: the service may be gone by the time the reply arrives.
    const ListOutcome outcome = interpret(reply);
    switch (outcome.kind) {
    case ListOutcome::Kind::Rows:
        qCDebug(lcShop).noquote() << QStringLiteral("按手机号查询到 %1 条订单").arg(outcome.orders.size());
        co_return Result::success(outcome.orders);
    // Nothing to show is a success with an empty list, so a 404 reaches the user as no orders
    // found and not as an error message.
    case ListOutcome::Kind::NoResult:
        break;
    case ListOutcome::Kind::Socket:
        qCDebug(lcShop).noquote() << QStringLiteral("网络连接失败");
        co_return Result::failure(kNetworkFailedMessage);
    case ListOutcome::Kind::Timeout:
        qCDebug(lcShop).noquote() << QStringLiteral("请求超时");
        co_return Result::failure(kTimedOutMessage);
    case ListOutcome::Kind::Error:
        qCDebug(lcShop).noquote() << QStringLiteral("按手机号查询订单出错: ") + outcome.error;
        // The technical detail goes to the log only; the user gets a fixed sentence.
        co_return Result::failure(kQueryFailedMessage);
    }
    co_return Result::success({});
}

QList<OrderRecord> OrderQueryService::parseOrderList(const QJsonObject &reply)
{
    QList<OrderRecord> orders;
    if (!carriesRows(reply))
        return orders;
    const QJsonArray data = reply.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &element : data) {
        // toObject() gives an empty object for an element of another type, so its URL is empty too
        // and the test below drops it.
        const QJsonObject row = element.toObject();
        const QString downloadUrl = json_text::of(row.value(QStringLiteral("download_url")));
        if (downloadUrl.isEmpty())
            continue;
        const QString sha256 = json_text::of(row.value(QStringLiteral("download_sha256")));
        // The values are matched to the fields of OrderRecord by position: phone, name, videoUrl,
        // downloadUrl, downloadSha256. All are strings, so a swapped pair would still compile. A
        // checksum of 63 digits is stored as "", but the order itself is kept.
        orders.append({json_text::of(row.value(QStringLiteral("phone"))), json_text::of(row.value(QStringLiteral("productName"))),
                       json_text::of(row.value(QStringLiteral("video_url"))), downloadUrl,
                       isSha256Hex(sha256) ? sha256 : QString()});
    }
    return orders;
}
