#pragma once

#include "core/socketio/socket_io_packet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class QWebSocket;

// Every period of the link; tests shorten them.
struct SocketIoTiming
{
    std::chrono::milliseconds reconnectDelay{2000};      // before the first attempt after a lost link
    std::chrono::milliseconds reconnectDelayMax{10000};  // the doubling stops here
    double randomization = 0.5;                          // each delay lands within ± this share of itself
    // From opening the WebSocket to the server's answer to the namespace connect.
    std::chrono::milliseconds connectTimeout{20000};
    // Uniform in [0, 1); empty means the global generator. Tests put a fixed value here.
    std::function<double()> random;
};

// The wait before reconnection attempt `attempt` (0 for the first after a lost link).
std::chrono::milliseconds socketIoReconnectDelay(int attempt, const SocketIoTiming &timing, double random);

// A Socket.IO link (revision 5 over Engine.IO 4, WebSocket transport only) to the default namespace
// of a server. It connects with an auth payload, keeps the server's heartbeat, and after a lost link
// connects again by itself, with growing waits and no limit on the number of attempts, until it is
// told to stop, the server refuses the connect or the server disconnects it. Those two it leaves to its
// owner: the same credentials would only hear the same answer (the chat page registers afresh, see
// CustomerServicePageState's RecoveryRetry). Lives on one thread; destroying it closes the link at once
// and leaves no timer behind.
class SocketIoClient : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonArray &args)>;

    // The largest message taken from the server; a larger one ends the connection like a lost link.
    static constexpr quint64 kMaxIncomingBytes = 16 * 1024 * 1024;

    SocketIoClient(QUrl base, QJsonObject auth, SocketIoTiming timing = {}, QObject *parent = nullptr);
    ~SocketIoClient() override;

    // Where the WebSocket of a server at `base` opens ("http"/"https" become "ws"/"wss").
    static QUrl endpointFor(const QUrl &base);

    void connectToServer();
    void disconnectFromServer();
    // False, with a log line, when the link is not connected or the frame is larger than the server takes.
    bool emitEvent(const QString &name, const QJsonValue &payload = QJsonValue(QJsonValue::Undefined));
    // Handlers of one event run in the order they were added; each receives the arguments after the name.
    void on(const QString &event, Handler handler);

    bool isConnected() const { return _state == State::Connected; }
    // Connected, connecting, or waiting for the next attempt.
    bool isActive() const { return _state != State::Idle; }

signals:
    void connected();
    // reason: "io server disconnect", "io client disconnect", "ping timeout", "transport close" or
    // "transport error".
    void disconnected(const QString &reason);
    // The server refused the namespace connect (its payload), or an attempt failed ({"message": why}).
    void connectError(const QJsonValue &data);
    // After connected(), when the connection was an attempt that followed a lost link.
    void reconnected();

private:
    enum class State { Idle, Opening, Connected, Waiting };

    void openLink();
    void closeLink();
    void handleFrame(const QString &frame);
    void handlePacket(const SocketIoPacket &packet);
    void dispatch(const QString &event, const QJsonArray &args);
    void loseLink(const QString &reason);
    void stopForGood();
    // The transport's own reconnection after a lost link, with the same credentials. Not to be confused
    // with the chat page's RecoveryRetry, which starts over with a new registration once the server has
    // refused these credentials or sent the link away.
    void scheduleReconnect();

    QUrl _endpoint;
    QJsonObject _auth;
    SocketIoTiming _timing;
    QWebSocket *_socket = nullptr;
    State _state = State::Idle;
    bool _reconnecting = false;
    int _attempt = 0;
    EngineHandshake _handshake;
    QTimer _heartbeatTimer;
    QTimer _connectTimer;
    QTimer _reconnectTimer;
    QHash<QString, QList<Handler>> _handlers;
};
