#pragma once

#include "core/fallible.h"
#include "core/orders/order_record.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

class ShopClient;

// The paid orders of this computer or of a phone number, in the server's order. Both queries log
// what they do; they differ in how they fail: the device query is a background check and never
// fails, the phone query fails with a message meant for the user.
class OrderQueryService
{
public:
    explicit OrderQueryService(ShopClient &shop);

    QCoro::Task<QList<OrderRecord>> queryOrdersByDeviceId(QString deviceId);
    // On failure, error() is one of "网络连接失败，请检查网络后重试", "请求超时，请稍后重试", "查询失败，请稍后重试".
    QCoro::Task<Fallible<QList<OrderRecord>>> queryOrdersByPhone(QString phone);

    // Rows of a list reply whose "code" is the number 0 and whose "data" is an array; anything else
    // has no rows. Rows without a download URL are dropped, since such an order can be offered
    // nowhere. Elements that are not objects are skipped here; the queries treat them as a broken reply.
    static QList<OrderRecord> parseOrderList(const QJsonObject &reply);

private:
    ShopClient &_shop;
};
