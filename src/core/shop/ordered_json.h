#pragma once

#include <QByteArray>
#include <QString>

// A JSON object written with its keys in the order they were added. The shop reads request bodies
// as they come, and QJsonObject would sort the keys.
class OrderedJson
{
public:
    OrderedJson &add(const QString &key, const QString &value);
    OrderedJson &add(const QString &key, int value);
    OrderedJson &add(const QString &key, qint64 value);
    OrderedJson &add(const QString &key, const OrderedJson &object);

    // Compact UTF-8 text, e.g. {"phone":"13800138000","strict_verify":1}.
    QByteArray toJson() const;

private:
    void addKey(const QString &key);

    QByteArray _members;   // the members written so far, without the braces
};
