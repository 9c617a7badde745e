#include "core/orders/order_record.h"

#include <QRegularExpression>

QJsonObject OrderRecord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("phone"), phone},
        {QStringLiteral("name"), name},
        {QStringLiteral("video_url"), videoUrl},
        {QStringLiteral("download_url"), downloadUrl},
        {QStringLiteral("download_sha256"), downloadSha256},
    };
}

bool isSha256Hex(const QString &text)
{
    // Anchored as a whole: "$" alone would also let a trailing line break through.
    static const QRegularExpression sha256Hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    return sha256Hex.match(text).hasMatch();
}
