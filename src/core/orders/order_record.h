#pragma once

#include <QJsonObject>
#include <QString>

// One paid order as the order lists show it. Every field is text and never absent: a value the
// server leaves out is the empty text.
struct OrderRecord
{
    QString phone, name, videoUrl, downloadUrl;
    // The installer's SHA-256 as the shop names it: 64 hex digits, or "" when it names none (or
    // names it in any other form, which is as good as none).
    QString downloadSha256 = {};

    // Keys "phone", "name", "video_url", "download_url", "download_sha256"; "name" although the server
    // says "productName".
    QJsonObject toJson() const;

    bool operator==(const OrderRecord &) const = default;
};

// The one form a shop names an installer's SHA-256 in: exactly 64 hex digits.
bool isSha256Hex(const QString &text);
