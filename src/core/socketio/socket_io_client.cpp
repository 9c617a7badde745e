/*
 * Runs a Socket.IO link as a state machine over one WebSocket at a time. openLink starts an
 * attempt, the server's Open packet is answered with the auth payload, and its Connect packet
 * makes the link Connected, after which events reach the handlers. Lost links and time-outs go
 * through loseLink, which schedules another openLink; a refusal or a deliberate disconnect goes
 * through stopForGood. State is settled before signals go out, because a slot may call back into
 * the client or destroy it.
 */
#include "core/socketio/socket_io_client.h"
#include "core/log.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using std::chrono::milliseconds;

const auto kEnginePath = QStringLiteral("/socket.io/");
const auto kDefaultNamespace = QStringLiteral("/");
constexpr int kMaxDoublings = 30;   // far past any maximum delay, and no overflow on the way

const auto kReasonServerDisconnect = QStringLiteral("io server disconnect");
const auto kReasonClientDisconnect = QStringLiteral("io client disconnect");
const auto kReasonPingTimeout = QStringLiteral("ping timeout");
const auto kReasonTransportClose = QStringLiteral("transport close");
const auto kReasonTransportError = QStringLiteral("transport error");
const auto kReasonConnectTimeout = QStringLiteral("timeout");

} // namespace

// The base doubles per attempt up to the maximum, then random shifts it by at most the
// randomization share. With the default timing, attempt 1 has a base of 4000 ms: random 0 gives
// 2000 and random 0.75 gives 5000. From attempt 3 the base is the maximum itself, and the last
// clamp means random can then only shorten the wait.
milliseconds socketIoReconnectDelay(int attempt, const SocketIoTiming &timing, double random)
{
    const double maximum = double(timing.reconnectDelayMax.count());
    const double base =
        std::min(maximum, double(timing.reconnectDelay.count()) * std::pow(2.0, std::clamp(attempt, 0, kMaxDoublings)));
    const double spread = std::clamp(timing.randomization, 0.0, 1.0) * (2.0 * std::clamp(random, 0.0, 1.0) - 1.0);
    return milliseconds(qint64(std::clamp(std::round(base * (1.0 + spread)), 0.0, maximum)));
}

SocketIoClient::SocketIoClient(QUrl base, QJsonObject auth, SocketIoTiming timing, QObject *parent)
    : QObject(parent), _endpoint(endpointFor(base)), _auth(std::move(auth)), _timing(std::move(timing))
{
    // A repeating reconnect timer would call openLink again during an attempt and so drop the
    // socket being opened.
    for (QTimer *timer : {&_heartbeatTimer, &_connectTimer, &_reconnectTimer})
        timer->setSingleShot(true);
    connect(&_heartbeatTimer, &QTimer::timeout, this, [this] { loseLink(kReasonPingTimeout); });
    connect(&_connectTimer, &QTimer::timeout, this, [this] { loseLink(kReasonConnectTimeout); });
    connect(&_reconnectTimer, &QTimer::timeout, this, &SocketIoClient::openLink);
}

SocketIoClient::~SocketIoClient()
{
    if (_state == State::Connected && _socket) {
        _socket->sendTextMessage(socket_io_frame::kDisconnect);
        // Flushed here because closeLink aborts the socket, which discards whatever is still
        // buffered.
        _socket->flush();
    }
    closeLink();
}

QUrl SocketIoClient::endpointFor(const QUrl &base)
{
    QUrl url = base;
    const QString scheme = base.scheme().toLower();
    url.setScheme(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? QStringLiteral("wss")
                                                                                      : QStringLiteral("ws"));
    // A path on the base would name a namespace to a Socket.IO client; the link uses the default one,
    // and the engine always answers on its own path.
    url.setPath(kEnginePath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

// Called while waiting, it cuts the wait short but keeps _attempt and _reconnecting: success still
// emits reconnected, and failure goes on to the next longer wait.
void SocketIoClient::connectToServer()
{
    if (_state == State::Opening || _state == State::Connected)
        return;
    _reconnectTimer.stop();
    openLink();
}

void SocketIoClient::disconnectFromServer()
{
    // Read before stopForGood resets the state. Stopping a link that was only opening or waiting
    // emits nothing.
    const bool wasConnected = _state == State::Connected;
    if (wasConnected && _socket) {
        _socket->sendTextMessage(socket_io_frame::kDisconnect);
        _socket->flush();
    }
    stopForGood();
    if (wasConnected)
        emit disconnected(kReasonClientDisconnect);
}

// True means the frame was handed to the socket, not that the server received it.
bool SocketIoClient::emitEvent(const QString &name, const QJsonValue &payload)
{
    if (_state != State::Connected || !_socket) {
        qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: \"%1\" not sent, the link is not connected").arg(name);
        return false;
    }
    const QString frame = socket_io_frame::event(name, payload);
    // The limit is in bytes while QString counts UTF-16 units: a Chinese character is typically
    // one unit but three bytes. A maxPayload of 0 turns the check off.
    if (_handshake.maxPayload > 0 && frame.toUtf8().size() > _handshake.maxPayload) {
        qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: \"%1\" not sent, larger than the server's %2 bytes")
                                  .arg(name)
                                  .arg(_handshake.maxPayload);
        return false;
    }
    _socket->sendTextMessage(frame);
    // Out now rather than on the next turn of the event loop: a chat message should not wait for it.
    _socket->flush();
    return true;
}

void SocketIoClient::on(const QString &event, Handler handler)
{
    // Calling an empty std::function throws, so an empty handler is never stored.
    if (handler)
        _handlers[event].append(std::move(handler));
}

void SocketIoClient::openLink()
{
    closeLink();
    _state = State::Opening;
    // An empty sid marks that Open has not arrived yet; with the old one left in place,
    // handlePacket would ignore the new server greeting.
    _handshake = {};
    _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The socket's own limits are in the gigabytes; a chat event is a few kilobytes.
    _socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    _socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    connect(_socket, &QWebSocket::textMessageReceived, this, &SocketIoClient::handleFrame);
    connect(_socket, &QWebSocket::disconnected, this, [this] { loseLink(kReasonTransportClose); });
    connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] { loseLink(kReasonTransportError); });
    _connectTimer.start(_timing.connectTimeout);
    _socket->open(_endpoint);
}

// Can be called with no socket. It leaves _state and the reconnect timer alone, so callers must
// set those themselves.
void SocketIoClient::closeLink()
{
    _heartbeatTimer.stop();
    _connectTimer.stop();
    if (!_socket)
        return;
    // This may run inside one of the socket's own signals, so it goes later; silenced first, it can
    // no longer reach this client, which may be gone by then.
    QWebSocket *socket = std::exchange(_socket, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    // Without a parent the socket is not deleted along with this client, which could happen inside
    // one of the socket's signals.
    socket->setParent(nullptr);
    socket->abort();
    socket->deleteLater();
}

// Restarting the heartbeat reuses the period set by the Open packet. Before that packet the timer
// is inactive and stays so.
void SocketIoClient::handleFrame(const QString &frame)
{
    // Any frame shows the server alive; a server that stops pinging goes quiet altogether.
    if (_heartbeatTimer.isActive())
        _heartbeatTimer.start();
    const SocketIoPacket packet = SocketIoPacket::parse(frame);
    if (packet.kind == SocketIoPacket::Kind::Unknown) {
        qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: frame skipped: %1").arg(frame.left(80));
        return;
    }
    // Nothing may touch members after this call, since a handler or slot it reaches may have
    // destroyed the client.
    handlePacket(packet);
}

void SocketIoClient::handlePacket(const SocketIoPacket &packet)
{
    using Kind = SocketIoPacket::Kind;
    switch (packet.kind) {
    case Kind::Open:
        // Only the first Open of an attempt counts; a repeat would send the auth payload again.
        if (_state != State::Opening || !_handshake.sid.isEmpty())
            return;
        _handshake = packet.handshake;
        // QTimer narrows its period to int: a wrapped sum would register no timer at all, and a server
        // that stops answering would never be noticed.
        static_assert((EngineHandshake::kMaxPingPeriod * 2).count() <= std::numeric_limits<int>::max());
        // An interval of 25 s and a timeout of 20 s would allow 45 s of silence before the link
        // counts as lost.
        _heartbeatTimer.start(_handshake.pingInterval + _handshake.pingTimeout);
        _socket->sendTextMessage(socket_io_frame::connect(_auth));
        return;
    case Kind::Ping:
        _socket->sendTextMessage(socket_io_frame::pong(packet.probe));
        return;
    case Kind::Close:
        loseLink(kReasonTransportClose);
        return;
    case Kind::Connect:
        // A Connect is accepted only after Open, which the non-empty sid proves.
        if (packet.nsp != kDefaultNamespace || _state != State::Opening || _handshake.sid.isEmpty())
            return;
        {
            _connectTimer.stop();
            _state = State::Connected;
            _attempt = 0;
            const bool wasReconnecting = std::exchange(_reconnecting, false);
            // A slot of connected() may destroy this client or disconnect it; in either case
            // reconnected() must not follow.
            QPointer<SocketIoClient> alive(this);
            emit connected();
            if (alive && wasReconnecting && _state == State::Connected)
                emit reconnected();
        }
        return;
    case Kind::ConnectError:
        if (packet.nsp != kDefaultNamespace || _state != State::Opening)
            return;
        // A refusal is the server's answer to these credentials; asking again would only hear it again.
        qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: connect refused: %1")
                                  .arg(packet.data.toObject().value(QLatin1String("message")).toString());
        // Stopped before the signal, so that a slot may call connectToServer without having its
        // new attempt torn down here.
        stopForGood();
        emit connectError(packet.data);
        return;
    case Kind::Disconnect:
        if (packet.nsp != kDefaultNamespace || _state != State::Connected)
            return;
        qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: disconnected by the server");
        stopForGood();
        emit disconnected(kReasonServerDisconnect);
        return;
    case Kind::Event:
        if (packet.nsp == kDefaultNamespace && _state == State::Connected)
            dispatch(packet.eventName, packet.args);
        return;
    case Kind::Pong:
    case Kind::Noop:
    case Kind::Ack:
    case Kind::Unknown:
        return;
    }
}

void SocketIoClient::dispatch(const QString &event, const QJsonArray &args)
{
    // A copy: a handler may add handlers or destroy this client.
    const QList<Handler> handlers = _handlers.value(event);
    QPointer<SocketIoClient> alive(this);
    // Only destruction ends the loop early: if a handler disconnects the link, the remaining
    // handlers still receive this event.
    for (const Handler &handler : handlers) {
        handler(args);
        if (!alive)
            return;
    }
}

// One failure can be reported more than once, for example by the socket's error and disconnected
// signals. The first report moves the state to Waiting, and the check below drops the others.
void SocketIoClient::loseLink(const QString &reason)
{
    if (_state != State::Opening && _state != State::Connected)
        return;
    const bool wasConnected = _state == State::Connected;
    // Taken before closeLink gives up the socket. The socket's own error text goes to the log and
    // to connectError, while disconnected carries the fixed reason.
    const QString detail = _socket && _socket->error() != QAbstractSocket::UnknownSocketError
                               ? _socket->errorString()
                               : reason;
    qCDebug(lcSocket).noquote() << QStringLiteral("socket.io: link lost (%1), connecting again").arg(detail);
    closeLink();
    _reconnecting = true;
    // Scheduled before the signals, so a slot that calls disconnectFromServer cancels this attempt
    // too.
    scheduleReconnect();
    if (wasConnected)
        emit disconnected(reason);
    else
        emit connectError(QJsonObject{{QStringLiteral("message"), detail}});
}

// Handlers stay registered, so a later connectToServer starts afresh with the shortest wait and
// without emitting reconnected.
void SocketIoClient::stopForGood()
{
    closeLink();
    _reconnectTimer.stop();
    _state = State::Idle;
    _reconnecting = false;
    _attempt = 0;
}

void SocketIoClient::scheduleReconnect()
{
    const double random = _timing.random ? _timing.random() : QRandomGenerator::global()->generateDouble();
    _state = State::Waiting;
    _reconnectTimer.start(socketIoReconnectDelay(_attempt, _timing, random));
    // Raised after use, so the first wait has exponent 0. The cap keeps the counter from
    // overflowing however long the server is away.
    _attempt = std::min(_attempt + 1, kMaxDoublings);
}
