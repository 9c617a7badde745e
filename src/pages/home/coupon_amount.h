#pragma once

#include "core/fallible.h"
#include "core/net/request_scope.h"
#include "core/shop/shop_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

struct ShopReply;

// What the coupon ticket says it is worth: the discount the shop prices for the selected version.
namespace coupon_amount {

// Shown whenever the shop's own figure cannot be had.
inline const QString kFallback = QStringLiteral("10");

// List price minus discounted price as the ticket writes it: whole ("10") or with its decimals ("9.5");
// the fallback when there is no discount.
QString fromPrices(double listPrice, double discountedPrice);

// The amount in a probe's answer (status 200, `code` the number 0, `data` with the two prices); a
// failure, with the words for the log, when the answer is anything else.
Fallible<QString> fromReply(const ShopReply &reply);

} // namespace coupon_amount

// One price probe for one popup, with a request scope of its own: deleting the probe (with the popup
// that owns it) ends its request at once, and nothing of it outlives the popup.
class CouponAmountProbe : public QObject
{
    Q_OBJECT
public:
    CouponAmountProbe(const QString &shopBaseUrl, ShopTimeouts timeouts, QObject *parent = nullptr);
    ~CouponAmountProbe() override;

    // Never fails: the fallback, after one log line, whenever the answer cannot be used, and at once
    // when the probe is deleted first. The probe deletes itself once answered.
    QCoro::Task<QString> fetch(QString softwareId, QString deviceId);

private:
    ShopClient _shop;
    // Set first thing in the destructor: the aborted request resumes fetch, which must find it set.
    bool _closing = false;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
