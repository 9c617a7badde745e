#pragma once

#include <QJsonObject>
#include <QString>

// One paid order as the order lists show it. Every field is text and never absent: a value the
// server leaves out is the empty text.
struct OrderRecord
{
    QString phone, name, videoUrl, downloadUrl;

    // Keys "phone", "name", "video_url", "download_url"; "name" although the server says "productName".
    QJsonObject toJson() const;

    bool operator==(const OrderRecord &) const = default;
};
