/*
 * Judges a finished shop reply and parses its body on demand.
 */
#include "core/shop/shop_reply.h"

#include "core/json_text.h"

bool ShopReply::ok() const
{
    return failure == Failure::None && status == 200;
}

Fallible<QJsonObject> ShopReply::json() const
{
    return json_text::object(text.toUtf8());
}
