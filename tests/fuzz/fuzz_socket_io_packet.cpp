// A frame the link reads, written back the way the protocol writes it, reads as the same packet: nothing
// the parser keeps depends on how the server happened to spell it, and nothing it drops changes meaning.
#include "fuzz_text.h"

#include "core/socketio/socket_io_packet.h"

#include <QJsonObject>

#include <climits>

namespace {

using Kind = SocketIoPacket::Kind;

// Writes the parts in the order the wire has them: message digit, packet type, namespace, ack id,
// payload. An event "hi" with argument 1 and ack id 12 in "/chat" becomes 42/chat,12["hi",1].
QString encodeMessage(const SocketIoPacket &packet, QChar type, const QJsonValue &payload)
{
    QString frame = QStringLiteral("4") + type;
    // The default namespace goes unwritten. The comma ends any other one, so that the ack id's
    // digits are not read as part of it.
    if (packet.nsp != QLatin1String("/"))
        frame += packet.nsp + QLatin1Char(',');
    if (packet.ackId)
        frame += QString::number(*packet.ackId);
    // Undefined means no payload at all; compactJson would turn it into the text null, which is a
    // payload.
    if (!payload.isUndefined())
        frame += compactJson(payload);
    return frame;
}

QString encode(const SocketIoPacket &packet)
{
    switch (packet.kind) {
    case Kind::Open: {
        QJsonObject open{{QStringLiteral("sid"), packet.handshake.sid},
                         {QStringLiteral("pingInterval"), qint64(packet.handshake.pingInterval.count())},
                         {QStringLiteral("pingTimeout"), qint64(packet.handshake.pingTimeout.count())}};
        // Zero is left out of the handshake, and checkSame then needs the parser to give zero for
        // the missing key.
        if (packet.handshake.maxPayload > 0)
            open.insert(QStringLiteral("maxPayload"), packet.handshake.maxPayload);
        return QStringLiteral("0") + compactJson(open);
    }
    case Kind::Close:
        return QStringLiteral("1");
    case Kind::Ping:
        return QStringLiteral("2") + packet.probe;
    case Kind::Pong:
        // Written bare, so the comparison holds only if the parser keeps no probe text for a pong.
        return QStringLiteral("3");
    case Kind::Noop:
        return QStringLiteral("6");
    case Kind::Connect:
        return encodeMessage(packet, u'0', packet.data);
    case Kind::Disconnect:
        return encodeMessage(packet, u'1', QJsonValue::Undefined);
    case Kind::Event: {
        QJsonArray all = packet.args;
        // On the wire the name is the array's first element; the packet holds it apart from the
        // arguments.
        all.prepend(packet.eventName);
        return encodeMessage(packet, u'2', all);
    }
    case Kind::Ack:
        return encodeMessage(packet, u'3', packet.args);
    case Kind::ConnectError:
        return encodeMessage(packet, u'4', packet.data);
    case Kind::Unknown:
        break;
    }
    return QString();
}

// Compares fields whatever the kind, so those a kind does not use must also come out equal. An
// absent ack id differs from ack id 0.
void checkSame(const SocketIoPacket &a, const SocketIoPacket &b)
{
    FUZZ_CHECK(a.kind == b.kind);
    FUZZ_CHECK(a.nsp == b.nsp);
    FUZZ_CHECK(a.handshake.sid == b.handshake.sid);
    FUZZ_CHECK(a.handshake.pingInterval == b.handshake.pingInterval);
    FUZZ_CHECK(a.handshake.pingTimeout == b.handshake.pingTimeout);
    FUZZ_CHECK(a.handshake.maxPayload == b.handshake.maxPayload);
    FUZZ_CHECK(a.probe == b.probe);
    FUZZ_CHECK(a.data == b.data);
    FUZZ_CHECK(a.eventName == b.eventName);
    FUZZ_CHECK(a.args == b.args);
    FUZZ_CHECK(a.ackId == b.ackId);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const SocketIoPacket packet = SocketIoPacket::parse(utf8Text(data, size));
    // Such a frame has no written form: encode would return an empty string for it.
    if (packet.kind == Kind::Unknown)
        return 0;
    if (packet.kind == Kind::Open) {
        // The heartbeat drives the client's timers, which take an int of milliseconds for both together.
        const auto &handshake = packet.handshake;
        FUZZ_CHECK(!handshake.sid.isEmpty());
        FUZZ_CHECK(handshake.pingInterval >= EngineHandshake::kMinPingPeriod);
        FUZZ_CHECK(handshake.pingInterval <= EngineHandshake::kMaxPingPeriod);
        FUZZ_CHECK(handshake.pingTimeout >= EngineHandshake::kMinPingPeriod);
        FUZZ_CHECK(handshake.pingTimeout <= EngineHandshake::kMaxPingPeriod);
        // Two periods that are each within bounds could still overflow an int when added, so the
        // sum is checked too.
        FUZZ_CHECK((handshake.pingInterval + handshake.pingTimeout).count() <= INT_MAX);
        FUZZ_CHECK(handshake.maxPayload >= 0);
    }
    if (packet.ackId)
        FUZZ_CHECK(*packet.ackId >= 0);
    if (packet.kind == Kind::Ack)
        FUZZ_CHECK(packet.ackId.has_value());
    if (packet.kind == Kind::Connect)
        FUZZ_CHECK(packet.data.isUndefined() || packet.data.isObject());
    checkSame(packet, SocketIoPacket::parse(encode(packet)));

    // What the client itself sends reads back as what it meant.
    if (packet.kind == Kind::Event && packet.args.size() <= 1 && packet.nsp == QLatin1String("/") && !packet.ackId) {
        // The client's writer is given just a name and one payload, hence the condition above.
        // Undefined stands for an event without arguments.
        const QJsonValue payload = packet.args.isEmpty() ? QJsonValue(QJsonValue::Undefined) : packet.args.first();
        checkSame(packet, SocketIoPacket::parse(socket_io_frame::event(packet.eventName, payload)));
    }
    if (packet.kind == Kind::Ping) {
        // Just the kind is compared here, not the probe text that was passed in.
        const SocketIoPacket pong = SocketIoPacket::parse(socket_io_frame::pong(packet.probe));
        FUZZ_CHECK(pong.kind == Kind::Pong);
    }
    return 0;
}
