#pragma once

#include <QJsonObject>
#include <QString>

// One message of the customer-service chat, as the chat server sends it in the history, in the
// reply to a send and in pushed events. Made only from the server's JSON, and never changed after: a
// recall pushed by the server gives a recalled copy.
class CsMessage
{
public:
    // Missing or null members take their defaults: id 0, sender "user", content type "text",
    // empty content and creation time, not recalled, no extra data.
    static CsMessage fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const QString &senderType() const { return _senderType; }     // "service", "system", anything else is the user
    const QString &contentType() const { return _contentType; }   // "text", "image", "file", "shake", "system", ...
    const QString &content() const { return _content; }
    bool isRecalled() const { return _isRecalled; }
    const QString &createdAt() const { return _createdAt; }
    // url, original_name and filename are the members the chat page reads.
    const QJsonObject &extraData() const { return _extraData; }

    bool isFromService() const;
    // The same message as the server's history shows it once recalled.
    CsMessage recalled() const;

    // Every member alike: the same message as shown.
    friend bool operator==(const CsMessage &, const CsMessage &) = default;

private:
    CsMessage() = default;

    qint64 _id = 0;
    QString _senderType;
    QString _contentType;
    QString _content;
    bool _isRecalled = false;
    QString _createdAt;
    QJsonObject _extraData;
};
