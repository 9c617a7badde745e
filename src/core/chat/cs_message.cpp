/*
 * Builds a chat message from the server's JSON, filling in a default for whatever is missing or of
 * the wrong type, so parsing never fails. A recall makes a changed copy and leaves the original as
 * it was.
 */
#include "core/chat/cs_message.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// Some servers store extra_data as a JSON text column and hand it out unparsed.
QJsonObject extraDataOf(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            return document.object();
    }
    // Text that does not parse, or parses to an array, ends here as well and counts as no extra
    // data.
    return {};
}

// Databases without a boolean type send 1 for true; the text "1" is not taken for one.
bool isTrueFlag(const QJsonValue &value)
{
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1.0);
}

} // namespace

CsMessage CsMessage::fromJson(const QJsonObject &json)
{
    CsMessage message;
    message._extraData = extraDataOf(json.value(QLatin1String("extra_data")));
    // An id that is missing or sent as text becomes 0, which ConversationLog treats as a message
    // without an id.
    message._id = json.value(QLatin1String("id")).toInteger(0);
    // The default also replaces null, so a message without a sender never counts as coming from
    // the service.
    message._senderType = json.value(QLatin1String("sender_type")).toString(QStringLiteral("user"));
    message._contentType = json.value(QLatin1String("content_type")).toString(QStringLiteral("text"));
    message._content = json.value(QLatin1String("content")).toString();
    message._createdAt = json.value(QLatin1String("created_at")).toString();
    message._isRecalled = isTrueFlag(json.value(QLatin1String("is_recalled")));
    return message;
}

bool CsMessage::isFromService() const
{
    return _senderType == QLatin1String("service");
}

CsMessage CsMessage::recalled() const
{
    CsMessage message = *this;
    message._isRecalled = true;
    return message;
}
