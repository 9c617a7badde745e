#include "core/orders/order_record.h"

QJsonObject OrderRecord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("phone"), phone},
        {QStringLiteral("name"), name},
        {QStringLiteral("video_url"), videoUrl},
        {QStringLiteral("download_url"), downloadUrl},
    };
}
