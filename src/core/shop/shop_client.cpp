#include "core/shop/shop_client.h"

#include "core/url_query.h"

#include "core/shop/ordered_json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoTimeout{0};
const auto kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");
const auto kOrderPath = QStringLiteral("api/order.php");
const auto kCataloguePath = QStringLiteral("api/software.php");

bool isSocketError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = parameter.mid(equals + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        return charset;
    }
    return {};
}

// The shop sends Chinese names; a reply that names no charset is still UTF-8 in practice, and
// reading it as ISO-8859-1 would garble every one of them.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData());
        if (named.isValid())
            return named.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    return utf8.decode(body);
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Waits for one sent request. Everything it needs is local, so nothing of the client or its caller
// is touched once the request is under way.
QCoro::Task<ShopReply> exchange(QNetworkReply *sent, milliseconds timeout)
{
    // The manager owns its replies; should it go first, the pointer clears instead of dangling.
    const QPointer<QNetworkReply> reply(sent);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();   // it may still be emitting the signal that resumed us
    });

    bool timedOut = false;
    std::unique_ptr<QTimer, DeleteLater> timer;
    if (timeout > kNoTimeout) {
        timer.reset(new QTimer);
        timer->setSingleShot(true);
        // Aborting finishes the reply, which resumes the wait below; whatever the server sends
        // afterwards goes nowhere.
        QObject::connect(timer.get(), &QTimer::timeout, sent, [&timedOut, sent] {
            timedOut = true;
            sent->abort();
        });
        timer->start(timeout);
    }

    co_await sent;

    ShopReply result;
    if (timer)
        timer->stop();
    if (!reply) {
        result.failure = ShopReply::Failure::Client;
        result.errorText = QStringLiteral("the request was dropped before it finished");
        co_return result;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    const QNetworkReply::NetworkError error = reply->error();
    if (timedOut) {
        result.failure = ShopReply::Failure::Timeout;
        result.errorText = QStringLiteral("timed out after %1 ms").arg(timeout.count());
        co_return result;
    }
    if (error != QNetworkReply::NoError && (isSocketError(error) || !status.isValid())) {
        // The reply may already be closed; there is no body worth reading.
        result.failure = isSocketError(error) ? ShopReply::Failure::Socket : ShopReply::Failure::Client;
        result.errorText = reply->errorString();
        co_return result;
    }
    // Any other error comes with an HTTP status: that is the server's answer, body included.
    if (reply->isOpen())
        result.text = decodeBody(reply->readAll(), reply->rawHeader("Content-Type"));
    co_return result;
}

} // namespace

ShopClient::ShopClient(QNetworkAccessManager &network, QString baseUrl, ShopTimeouts timeouts)
    : _network(network), _baseUrl(std::move(baseUrl)), _timeouts(timeouts)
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
    return post(orderUrl(QStringLiteral("create")), body, kNoTimeout);
}

QCoro::Task<ShopReply> ShopClient::probeCoupon(QString softwareId, QString deviceId)
{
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
    return post(orderUrl(QStringLiteral("bind_phone")), body, kNoTimeout);
}

QCoro::Task<ShopReply> ShopClient::listOrders(ListBy by, QString value, qint64 nowMs)
{
    const QString key = by == ListBy::DeviceId ? QStringLiteral("device_id") : QStringLiteral("phone");
    return get(orderUrl(QStringLiteral("list"), {{key, value}, {QStringLiteral("t"), QString::number(nowMs)}}),
               _timeouts.orderList);
}

QUrl ShopClient::url(const QString &path, const QueryItems &query) const
{
    return withQuery(_baseUrl + path, query);
}

QUrl ShopClient::orderUrl(const QString &action, QueryItems more) const
{
    more.prepend({QStringLiteral("action"), action});
    return url(kOrderPath, more);
}

// Neither get nor post is a coroutine: the request leaves at once, and only the free-standing
// exchange waits for it.
QCoro::Task<ShopReply> ShopClient::get(const QUrl &url, std::chrono::milliseconds timeout)
{
    return exchange(_network.get(QNetworkRequest(url)), timeout);
}

QCoro::Task<ShopReply> ShopClient::post(const QUrl &url, const OrderedJson &body, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    return exchange(_network.post(request, body.toJson()), timeout);
}
