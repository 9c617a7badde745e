#include "core/socketio/socket_io_packet.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kMaxAckIdDigits = 15;   // keeps the id inside a qint64

// QJsonDocument reads only arrays and objects at the top; wrapping the text in one more array lets
// scalars through as well, and a text that is more than one value fails as it should.
std::optional<QJsonValue> jsonValue(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

SocketIoPacket unknown()
{
    return {};
}

std::chrono::milliseconds pingPeriod(const QJsonValue &value, std::chrono::milliseconds fallback)
{
    const double named = value.toDouble(std::nan(""));
    if (std::isnan(named))
        return fallback;
    return std::chrono::milliseconds(qint64(std::clamp(named, double(EngineHandshake::kMinPingPeriod.count()),
                                                       double(EngineHandshake::kMaxPingPeriod.count()))));
}

SocketIoPacket parseOpen(QStringView body)
{
    const std::optional<QJsonValue> value = jsonValue(body);
    if (!value || !value->isObject())
        return unknown();
    const QJsonObject object = value->toObject();
    const QJsonValue sid = object.value(QLatin1String("sid"));
    const QJsonValue maxPayload = object.value(QLatin1String("maxPayload"));
    if (!sid.isString() || sid.toString().isEmpty())
        return unknown();

    SocketIoPacket packet;
    packet.kind = SocketIoPacket::Kind::Open;
    packet.handshake.sid = sid.toString();
    // A broken heartbeat is no reason to refuse the session: the link only needs some sane period.
    packet.handshake.pingInterval =
        pingPeriod(object.value(QLatin1String("pingInterval")), EngineHandshake::kDefaultPingInterval);
    packet.handshake.pingTimeout =
        pingPeriod(object.value(QLatin1String("pingTimeout")), EngineHandshake::kDefaultPingTimeout);
    packet.handshake.maxPayload = maxPayload.isDouble() ? qMax<qint64>(0, maxPayload.toInteger()) : 0;
    return packet;
}

SocketIoPacket parseMessage(QStringView body)
{
    if (body.isEmpty())
        return unknown();
    SocketIoPacket packet;
    const QChar type = body.front();
    qsizetype at = 1;

    // Binary packets announce attachments that only come as binary frames, which this client does not
    // take; they are skipped whole.
    if (type != u'0' && type != u'1' && type != u'2' && type != u'3' && type != u'4')
        return unknown();

    if (at < body.size() && body[at] == u'/') {
        const qsizetype comma = body.indexOf(u',', at);
        const qsizetype end = comma < 0 ? body.size() : comma;
        packet.nsp = body.mid(at, end - at).toString();
        at = comma < 0 ? body.size() : comma + 1;
    }

    const qsizetype idStart = at;
    while (at < body.size() && body[at].isDigit() && body[at].unicode() < 128)
        ++at;
    if (at > idStart) {
        if (at - idStart > kMaxAckIdDigits)
            return unknown();
        packet.ackId = body.mid(idStart, at - idStart).toLongLong();
    }

    std::optional<QJsonValue> data;
    if (at < body.size()) {
        // The data starts at once with what JSON starts with, digits aside (they belong to the ack id):
        // behind blanks, or as Qt's lenient ".5", a number would be read as data here and as part of
        // the ack id once the packet is written back.
        if (!QStringLiteral("{[\"-tfn").contains(body[at]))
            return unknown();
        data = jsonValue(body.mid(at));
        if (!data)
            return unknown();
    }

    switch (type.unicode()) {
    case u'0':
        if (data && !data->isObject())
            return unknown();
        packet.kind = SocketIoPacket::Kind::Connect;
        packet.data = data.value_or(QJsonValue(QJsonValue::Undefined));
        return packet;
    case u'1':
        packet.kind = SocketIoPacket::Kind::Disconnect;
        return packet;
    case u'2': {
        if (!data || !data->isArray())
            return unknown();
        QJsonArray args = data->toArray();
        if (args.isEmpty() || !args.first().isString())
            return unknown();
        packet.kind = SocketIoPacket::Kind::Event;
        packet.eventName = args.takeAt(0).toString();
        packet.args = args;
        return packet;
    }
    case u'3':
        if (!packet.ackId || !data || !data->isArray())
            return unknown();
        packet.kind = SocketIoPacket::Kind::Ack;
        packet.args = data->toArray();
        return packet;
    case u'4':
        // A reason is a text, an object or null, as Socket.IO's own parser has it. A number is none, and
        // one cannot always be written back: "-0" reads as 0, which written after the type is an ack id.
        if (data && !data->isString() && !data->isObject() && !data->isNull())
            return unknown();
        packet.kind = SocketIoPacket::Kind::ConnectError;
        packet.data = data.value_or(QJsonValue(QJsonValue::Undefined));
        return packet;
    }
    return unknown();
}

} // namespace

SocketIoPacket SocketIoPacket::parse(QStringView frame)
{
    if (frame.isEmpty())
        return unknown();
    const QStringView body = frame.mid(1);
    switch (frame.front().unicode()) {
    case u'0':
        return parseOpen(body);
    case u'1': {
        SocketIoPacket packet;
        packet.kind = Kind::Close;
        return packet;
    }
    case u'2': {
        SocketIoPacket packet;
        packet.kind = Kind::Ping;
        packet.probe = body.toString();
        return packet;
    }
    case u'3': {
        SocketIoPacket packet;
        packet.kind = Kind::Pong;
        return packet;
    }
    case u'4':
        return parseMessage(body);
    case u'6': {
        SocketIoPacket packet;
        packet.kind = Kind::Noop;
        return packet;
    }
    default:
        // '5' (upgrade) never comes to a client that opened on WebSocket; the rest is not the protocol.
        return unknown();
    }
}

namespace socket_io_frame {

QString pong(const QString &probe)
{
    return kPong + probe;
}

QString connect(const QJsonObject &auth)
{
    if (auth.isEmpty())
        return QStringLiteral("40");
    return QStringLiteral("40") + QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact));
}

QString event(const QString &name, const QJsonValue &payload)
{
    QJsonArray array{name};
    if (!payload.isUndefined())
        array.append(payload);
    return QStringLiteral("42") + QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace socket_io_frame
