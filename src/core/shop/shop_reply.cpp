#include "core/shop/shop_reply.h"

#include <QJsonDocument>
#include <QJsonParseError>

bool ShopReply::ok() const
{
    return failure == Failure::None && status == 200;
}

Fallible<QJsonObject> ShopReply::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return Fallible<QJsonObject>::failure(
            QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return Fallible<QJsonObject>::failure(QStringLiteral("not JSON object: the top level is an array"));
    return Fallible<QJsonObject>::success(document.object());
}
