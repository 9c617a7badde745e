#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// What the server announces when a WebSocket opens: the engine session and its heartbeat.
struct EngineHandshake
{
    // The client's timers take the heartbeat as read, so each period is kept within these bounds: no
    // value a server sends may make a timer spin or overflow. The floor lies far below any real setting
    // (the server's defaults are 25 s and 20 s) and still under the 300 ms and 200 ms that the
    // conformance fixture uses to keep its tests short.
    static constexpr std::chrono::milliseconds kMinPingPeriod{100};
    static constexpr std::chrono::milliseconds kMaxPingPeriod{300000};
    // What a server that names no number gets: the protocol's own defaults.
    static constexpr std::chrono::milliseconds kDefaultPingInterval{25000};
    static constexpr std::chrono::milliseconds kDefaultPingTimeout{20000};

    QString sid;
    std::chrono::milliseconds pingInterval{0};
    std::chrono::milliseconds pingTimeout{0};
    qint64 maxPayload = 0;   // 0: the server named no limit
};

// One text frame of the link, read: an Engine.IO packet and, inside its messages, a Socket.IO packet.
// Anything the client has no use for or cannot read comes out as Unknown, so that the link can skip
// it and go on.
struct SocketIoPacket
{
    enum class Kind {
        Unknown,
        // Engine.IO
        Open,
        Close,
        Ping,
        Pong,
        Noop,
        // Socket.IO, carried in Engine.IO messages
        Connect,
        Disconnect,
        Event,
        Ack,
        ConnectError,
    };

    Kind kind = Kind::Unknown;
    QString nsp = QStringLiteral("/");
    EngineHandshake handshake;          // Open
    QString probe;                      // Ping: text to hand back with the pong
    QJsonValue data;                    // Connect, ConnectError: the payload, Undefined when none came
    QString eventName;                  // Event
    QJsonArray args;                    // Event: the arguments after the name; Ack: all of them
    std::optional<qint64> ackId;        // Event, Ack

    static SocketIoPacket parse(QStringView frame);
};

namespace socket_io_frame {

inline const QString kPong = QStringLiteral("3");
inline const QString kDisconnect = QStringLiteral("41");

QString pong(const QString &probe);
// An empty auth object sends the bare connect, as a client without credentials does.
QString connect(const QJsonObject &auth);
// An Undefined payload sends the event with its name alone.
QString event(const QString &name, const QJsonValue &payload);

} // namespace socket_io_frame
