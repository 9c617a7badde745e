#pragma once

#include "core/shop/shop_reply.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <utility>

class RequestScope;
class OrderedJson;

// How long each request may take as a whole, counted from sending. Creating an order and binding a
// phone number get the longest: the server may take its time over them and the user waits on the
// outcome, but a server that never answers must not leave the page waiting for ever.
struct ShopTimeouts
{
    std::chrono::milliseconds catalogue{10000}, couponProbe{5000}, paymentQuery{10000}, orderList{10000},
        createOrder{30000}, bindPhone{30000};
};

struct CreateOrderRequest
{
    // Not an aggregate on purpose: GCC 12 destroys an aggregate built in braces inside a co_await
    // expression twice, and co_await createOrder({...}) is the natural way to call.
    CreateOrderRequest() = default;
    CreateOrderRequest(QString phone, QString softwareId, QString coupon, QString deviceId)
        : phone(std::move(phone)), softwareId(std::move(softwareId)), coupon(std::move(coupon)),
          deviceId(std::move(deviceId))
    {
    }

    QString phone, softwareId, coupon, deviceId;
};

// Every request of a page to the shop server. Each request lives in its own coroutine and owns its
// reply, so a caller that goes away mid-request leaves nothing behind that refers to it. Requests go
// through the scope of the flow that owns this client, so they end when that flow ends.
class ShopClient
{
public:
    // The largest reply body taken; the shop's answers are a few kilobytes.
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

    ShopClient(RequestScope &requests, QString baseUrl /* ends with "/" */, ShopTimeouts timeouts = {});

    QCoro::Task<ShopReply> fetchCatalogue();
    QCoro::Task<ShopReply> createOrder(CreateOrderRequest request);
    // The create action without a phone number and without strict verification: the server prices
    // the coupon without making a payable order.
    QCoro::Task<ShopReply> probeCoupon(QString softwareId, QString deviceId);
    QCoro::Task<ShopReply> queryPayment(QString orderNo);
    QCoro::Task<ShopReply> bindPhone(QString orderNo, QString phone);

    enum class ListBy { DeviceId, Phone };
    // nowMs only makes every URL different, so that no cache on the way answers.
    QCoro::Task<ShopReply> listOrders(ListBy by, QString value, qint64 nowMs);

private:
    using QueryItems = QList<std::pair<QString, QString>>;

    QUrl url(const QString &path, const QueryItems &query = {}) const;
    QUrl orderUrl(const QString &action, QueryItems more = {}) const;
    QCoro::Task<ShopReply> get(const QUrl &url, std::chrono::milliseconds timeout);
    QCoro::Task<ShopReply> post(const QUrl &url, const OrderedJson &body, std::chrono::milliseconds timeout);

    RequestScope &_requests;
    QString _baseUrl;
    ShopTimeouts _timeouts;
};
