#include "pages/home/coupon_amount.h"
#include "core/log.h"

#include "core/json_text.h"
#include "core/shop/shop_reply.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace coupon_amount {

QString fromPrices(double listPrice, double discountedPrice)
{
    const double difference = listPrice - discountedPrice;
    // Far beyond any price; keeps the count of cents inside its integer.
    if (!(difference > 0) || difference > 1e12)
        return kFallback;
    // Counted in cents: 19.90 − 9.90 is 10, not the 9.999… the doubles make of it.
    const qint64 cents = qRound64(difference * 100);
    if (cents <= 0)
        return kFallback;
    if (cents % 100 == 0)
        return QString::number(cents / 100);
    // One decimal where that is exact; a discount of 4.95 is not rounded into one it is not.
    return QString::number(double(cents) / 100, 'f', cents % 10 == 0 ? 1 : 2);
}

Fallible<QString> fromReply(const ShopReply &reply)
{
    if (reply.failure != ShopReply::Failure::None)
        return Fallible<QString>::failure(reply.errorText);
    if (reply.status != 200)
        return Fallible<QString>::failure(QStringLiteral("HTTP %1").arg(reply.status));
    const Fallible<QJsonObject> body = reply.json();
    if (!body.ok())
        return Fallible<QString>::failure(body.error());
    const QJsonValue code = body.value().value(QLatin1String("code"));
    if (!code.isDouble() || code.toDouble() != 0)
        return Fallible<QString>::failure(QStringLiteral("code %1").arg(json_text::of(code)));
    const QJsonValue data = body.value().value(QLatin1String("data"));
    if (!data.isObject())
        return Fallible<QString>::failure(QStringLiteral("no data"));
    const QJsonObject prices = data.toObject();
    return Fallible<QString>::success(fromPrices(json_text::toNumber(prices.value(QLatin1String("softPrice"))),
                                                 json_text::toNumber(prices.value(QLatin1String("couponSoftPrice")))));
}

} // namespace coupon_amount

CouponAmountProbe::CouponAmountProbe(const QString &shopBaseUrl, ShopTimeouts timeouts, QObject *parent)
    : QObject(parent), _shop(_requests, shopBaseUrl, timeouts)
{
}

CouponAmountProbe::~CouponAmountProbe()
{
    _closing = true;
    // While the probe is whole: the aborted request resumes fetch at once, which must find it closing.
    _requests.abortAll();
}

QCoro::Task<QString> CouponAmountProbe::fetch(QString softwareId, QString deviceId)
{
    QPointer self(this);
    const ShopReply reply = co_await _shop.probeCoupon(std::move(softwareId), std::move(deviceId));
    if (!self || _closing)
        co_return QString(coupon_amount::kFallback);
    deleteLater();
    const Fallible<QString> amount = coupon_amount::fromReply(reply);
    if (!amount.ok()) {
        qCDebug(lcShop).noquote() << QStringLiteral("获取优惠券金额失败: ") + amount.error();
        co_return QString(coupon_amount::kFallback);
    }
    co_return QString(amount.value());
}
