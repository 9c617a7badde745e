// A chat message record read from any JSON: written back with the members it kept, it reads the same, and
// extra_data handed out as JSON text means what the same object does.
#include "fuzz_text.h"

#include "core/chat/cs_message.h"

#include <QJsonObject>

namespace {

QJsonObject written(const CsMessage &message)
{
    return QJsonObject{
        {QStringLiteral("id"), message.id()},
        {QStringLiteral("sender_type"), message.senderType()},
        {QStringLiteral("content_type"), message.contentType()},
        {QStringLiteral("content"), message.content()},
        {QStringLiteral("created_at"), message.createdAt()},
        {QStringLiteral("is_recalled"), message.isRecalled()},
        {QStringLiteral("extra_data"), message.extraData()},
    };
}

void checkSame(const CsMessage &a, const CsMessage &b)
{
    FUZZ_CHECK(a.id() == b.id());
    FUZZ_CHECK(a.senderType() == b.senderType());
    FUZZ_CHECK(a.contentType() == b.contentType());
    FUZZ_CHECK(a.content() == b.content());
    FUZZ_CHECK(a.createdAt() == b.createdAt());
    FUZZ_CHECK(a.isRecalled() == b.isRecalled());
    FUZZ_CHECK(a.extraData() == b.extraData());
}

void checkRecord(const QJsonObject &json)
{
    const CsMessage message = CsMessage::fromJson(json);
    FUZZ_CHECK(message.isFromService() == (message.senderType() == QLatin1String("service")));
    checkSame(message, CsMessage::fromJson(written(message)));

    const QJsonValue extra = json.value(QLatin1String("extra_data"));
    if (extra.isObject()) {
        QJsonObject asText = json;
        asText.insert(QStringLiteral("extra_data"),
                      QString::fromUtf8(QJsonDocument(extra.toObject()).toJson(QJsonDocument::Compact)));
        checkSame(message, CsMessage::fromJson(asText));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One record, or a history: an array of them.
    const QJsonDocument document = QJsonDocument::fromJson(rawBytes(data, size));
    if (document.isObject())
        checkRecord(document.object());
    for (const QJsonValue &element : document.array())
        checkRecord(element.toObject());
    return 0;
}
