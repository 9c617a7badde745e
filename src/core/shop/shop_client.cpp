/*
 * Turns each shop operation into one HTTP request and one ShopReply. The public methods build a
 * URL, and for a POST also an ordered JSON body, then hand them to get or post with the time limit
 * of that operation. Those send through the request scope and leave the waiting to a coroutine
 * that holds no reference to the client.
 */
#include "core/shop/shop_client.h"

#include "core/url_query.h"

#include "core/net/request_scope.h"
#include "core/net/timed_exchange.h"

#include "core/shop/ordered_json.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

using std::chrono::milliseconds;

const auto kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");
const auto kOrderPath = QStringLiteral("api/order.php");
const auto kCataloguePath = QStringLiteral("api/software.php");

// The pages tell Socket, Timeout and Client apart; a reply too large to take is a refusal of ours,
// and the error text says which.
ShopReply::Failure shopFailure(ExchangeResult::Failure failure)
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added failure kind.
    switch (failure) {
    case ExchangeResult::Failure::None:
        return ShopReply::Failure::None;
    case ExchangeResult::Failure::Socket:
        return ShopReply::Failure::Socket;
    case ExchangeResult::Failure::Timeout:
        return ShopReply::Failure::Timeout;
    case ExchangeResult::Failure::TooLarge:
    case ExchangeResult::Failure::Client:
        break;
    }
    return ShopReply::Failure::Client;
}

// Its parameters are copied into the coroutine frame, so it can outlast the ShopClient call that
// started it. Status and error text are passed on whatever the outcome, but the body only after a
// transfer without failure; otherwise text stays empty.
QCoro::Task<ShopReply> exchange(QNetworkReply *sent, milliseconds timeout)
{
    const ExchangeLimits limits{timeout, ShopClient::kMaxReplyBytes};
    const ExchangeResult result = co_await timedExchange(sent, limits);
    ShopReply reply;
    reply.status = result.status;
    reply.failure = shopFailure(result.failure);
    reply.errorText = result.errorText;
    if (result.failure == ExchangeResult::Failure::None)
        reply.text = result.text();
    co_return reply;
}

} // namespace

// The scope is held by reference and must outlive the client.
ShopClient::ShopClient(RequestScope &requests, QString baseUrl, ShopTimeouts timeouts)
    : _requests(requests), _baseUrl(std::move(baseUrl)), _timeouts(timeouts)
{
}

QCoro::Task<ShopReply> ShopClient::fetchCatalogue()
{
    return get(url(kCataloguePath), _timeouts.catalogue);
}

QCoro::Task<ShopReply> ShopClient::createOrder(CreateOrderRequest request)
{
    OrderedJson body;
    body.add(QStringLiteral("phone"), request.phone)
        .add(QStringLiteral("software_id"), request.softwareId)
        .add(QStringLiteral("coupon"), request.coupon)
        .add(QStringLiteral("device_id"), request.deviceId)
        .add(QStringLiteral("strict_verify"), 1);
    // The body is turned into bytes before post returns, so this local may go out of scope while
    // the request is still under way.
    return post(orderUrl(QStringLiteral("create")), body, _timeouts.createOrder);
}

QCoro::Task<ShopReply> ShopClient::probeCoupon(QString softwareId, QString deviceId)
{
    // Differs from the body of createOrder in three ways: phone is present but empty, coupon is
    // the fixed text "1", and strict_verify is left out.
    OrderedJson body;
    body.add(QStringLiteral("phone"), QString())
        .add(QStringLiteral("software_id"), softwareId)
        .add(QStringLiteral("coupon"), QStringLiteral("1"))
        .add(QStringLiteral("device_id"), deviceId);
    return post(orderUrl(QStringLiteral("create")), body, _timeouts.couponProbe);
}

QCoro::Task<ShopReply> ShopClient::queryPayment(QString orderNo)
{
    return get(orderUrl(QStringLiteral("query"), {{QStringLiteral("order_no"), orderNo}}), _timeouts.paymentQuery);
}

QCoro::Task<ShopReply> ShopClient::bindPhone(QString orderNo, QString phone)
{
    OrderedJson body;
    body.add(QStringLiteral("order_no"), orderNo).add(QStringLiteral("phone"), phone);
    return post(orderUrl(QStringLiteral("bind_phone")), body, _timeouts.bindPhone);
}

QCoro::Task<ShopReply> ShopClient::listOrders(ListBy by, QString value, qint64 nowMs)
{
    const QString key = by == ListBy::DeviceId ? QStringLiteral("device_id") : QStringLiteral("phone");
    return get(orderUrl(QStringLiteral("list"), {{key, value}, {QStringLiteral("t"), QString::number(nowMs)}}),
               _timeouts.orderList);
}

QUrl ShopClient::url(const QString &path, const QueryItems &query) const
{
    // Plain concatenation: the base must bring the slash, since paths such as "api/order.php" do
    // not start with one.
    return withQuery(_baseUrl + path, query);
}

QUrl ShopClient::orderUrl(const QString &action, QueryItems more) const
{
    // The action goes ahead of the caller's items, so a payment query asks for action=query and
    // then order_no. The list was taken by value, so the caller's own is unchanged.
    more.prepend({QStringLiteral("action"), action});
    return url(kOrderPath, more);
}

// Neither get nor post is a coroutine: the request leaves at once, and only the free-standing
// exchange waits for it.
QCoro::Task<ShopReply> ShopClient::get(const QUrl &url, std::chrono::milliseconds timeout)
{
    return exchange(_requests.get(QNetworkRequest(url)), timeout);
}

QCoro::Task<ShopReply> ShopClient::post(const QUrl &url, const OrderedJson &body, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    return exchange(_requests.post(request, body.toJson()), timeout);
}
