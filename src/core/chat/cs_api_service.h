#pragma once

#include "core/chat/cs_message.h"
#include "core/socketio/socket_io_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class RequestScope;

// The chat window's requests to the customer-service server. It keeps the bearer token from
// registration and the id of the current session, and every request after registration carries
// them. No operation fails: each turns every failure into the result it documents, so the page
// only has to show a status text.
//
// Requests may outlive the service: what they write back lives in shared state, so a page that
// goes away mid-request leaves nothing dangling. Requests go through the scope of the page that owns
// the service, so they end when the page ends.
class CsApiService
{
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{15000};
    // The largest reply body taken; a history page of long messages stays far below it.
    static constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

    // baseUrl: scheme, host and optional port, e.g. "http://127.0.0.1:3000".
    CsApiService(RequestScope &requests, QString baseUrl,
                 std::chrono::milliseconds requestTimeout = kRequestTimeout, SocketIoTiming socketTiming = {});
    ~CsApiService();

    CsApiService(const CsApiService &) = delete;
    CsApiService &operator=(const CsApiService &) = delete;

    // What the real-time link pushes; set by the page before connectSocket().
    std::function<void(const CsMessage &message)> onNewMessage;
    std::function<void(qint64 messageId)> onMessageRecalled;
    std::function<void(bool online)> onOnlineStatus;

    // Told whenever the server makes clear that this conversation cannot go on as it is, however long one
    // waits: it no longer takes the token (HTTP 401), it no longer knows the session or has closed it,
    // it refused the real-time link or ended it ("io server disconnect"). Only a new registration and a
    // new session help then; a lost connection or a timeout is no such answer. `why` is for the log.
    void setOnConnectionLost(std::function<void(const QString &why)> handler);

    // Opens the real-time link with the token from registration, replacing an earlier link. Without a
    // token there is nothing to authenticate with, so no link is made. The link joins the session on
    // every (re)connection and reconnects by itself after a lost connection.
    void connectSocket();
    void disconnectSocket();
    bool isConnected() const { return _isConnected; }
    bool hasSocket() const { return _socket != nullptr; }

    // True once the server has registered this user; the token it hands out is kept.
    QCoro::Task<bool> registerUser(QString deviceId, QString ipAddress, QString orderDomain, QString osVersion,
                                   QString phone, QString softwareName);
    // nullopt when a session is open, otherwise the text to show the user.
    QCoro::Task<std::optional<QString>> createSession();
    // The first page of the session's history, oldest first; empty on any failure.
    QCoro::Task<QList<CsMessage>> fetchMessages();
    // The same, but nullopt when the history could not be read, so that a poll does not take a failed
    // request for a conversation without messages. Without a session the history is empty.
    QCoro::Task<std::optional<QList<CsMessage>>> fetchMessagesChecked();
    // The message as the server stored it, or nullopt. While the link is up the text also goes over
    // it, so it reaches the server on both channels.
    QCoro::Task<std::optional<CsMessage>> sendMessage(QString content);
    // contentType is "image" or "file"; fileName goes with files only.
    QCoro::Task<std::optional<CsMessage>> sendImageMessage(QString contentType, QString url,
                                                           std::optional<QString> fileName, QString content);
    QCoro::Task<> markRead();
    // False on any failure as well.
    QCoro::Task<bool> checkServiceOnline();
    // The display panel's HTML, or "" on any failure.
    QCoro::Task<QString> fetchDisplayContent();
    QCoro::Task<> closeSession();

    const QString &baseUrl() const { return _baseUrl; }
    // Empty until a registration succeeds.
    QString token() const { return _state->token; }
    // 0 while there is no session.
    qint64 sessionId() const { return _state->sessionId; }

private:
    using QueryItems = QList<std::pair<QString, QString>>;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct State
    {
        QString token;
        qint64 sessionId = 0;
        std::function<void(const QString &why)> onConnectionLost;
    };
    // Whether a request concerns the current session, whose loss its answer may tell.
    enum class Scope { Service, Session };

    Headers _headers() const;
    // Both give the decoded reply object, or {"code": -1, "message": "网络错误: ..."} when there is none.
    QCoro::Task<QJsonObject> _get(const QString &path, const QueryItems &query, Scope scope = Scope::Service);
    QCoro::Task<QJsonObject> _post(const QString &path, const QByteArray &body, Scope scope = Scope::Service);
    void _tellLoss(const QString &why);
    // Looks at each answer for a loss of the token or session the request went with.
    std::function<void(int status, const QJsonObject &reply)> _lossWatch(Scope scope) const;
    void _joinSession();

    RequestScope &_requests;
    QString _baseUrl;
    std::chrono::milliseconds _requestTimeout;
    std::shared_ptr<State> _state;
    SocketIoTiming _socketTiming;
    std::unique_ptr<SocketIoClient> _socket;
    bool _isConnected = false;
};
