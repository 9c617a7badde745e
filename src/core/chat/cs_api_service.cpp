/*
 * Sends the chat page's requests over HTTP and listens to the server's pushes over a socket.io
 * link. registerUser() puts the token into the shared State and createSession() the session id;
 * later requests read both at the moment they are built. _get() and _post() hand each request to
 * exchange(), which turns success and failure alike into one reply object that succeeded() and
 * dataOf() take apart. Lost tokens and sessions reach a single listener, from the link's handlers
 * and from _lossWatch(). Call connectSocket() after registration and session creation: the link
 * needs the token, and the session is joined only when the link comes up.
 */
#include "core/chat/cs_api_service.h"
#include "core/log.h"

#include "core/url_query.h"

#include "core/net/request_scope.h"
#include "core/net/timed_exchange.h"

#include "core/shop/ordered_json.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

using std::chrono::milliseconds;

const auto kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");
const auto kFailurePrefix = QStringLiteral("网络错误：");
const auto kSessionCreateFailed = QStringLiteral("会话创建失败");
// Shown when the server refuses a session without giving a message of its own.
const auto kServiceFull = QStringLiteral("目前接待人数已达上限，请稍后再试");
// This text and the next are compared with the server's message as a whole in lossIn(), so they
// have to match its wording to the letter.
const auto kSessionOver = QStringLiteral("会话已结束");
const auto kSessionUnknown = QStringLiteral("会话不存在");
const auto kServerDisconnect = QStringLiteral("io server disconnect");
constexpr int kHistoryPage = 1;
constexpr int kHistoryLimit = 50;

const auto kRegisterPath = QStringLiteral("/api/user/register");
const auto kSessionCreatePath = QStringLiteral("/api/session/create");
const auto kSessionClosePath = QStringLiteral("/api/session/close");
const auto kHistoryPath = QStringLiteral("/api/message/history");
const auto kSendPath = QStringLiteral("/api/message/send");
const auto kReadPath = QStringLiteral("/api/message/read");
const auto kServiceStatusPath = QStringLiteral("/api/service/service-status");
const auto kConfigPath = QStringLiteral("/api/config/get");

// Has the shape of a server's reply, so callers need one check for both. The code -1 and the
// absent data make succeeded() false, and createSession() can show the message as it is.
QJsonObject failureEnvelope(const QString &error)
{
    QJsonObject envelope;
    envelope.insert(QLatin1String("code"), -1);
    envelope.insert(QLatin1String("message"), kFailurePrefix + error);
    return envelope;
}

// A key that is absent reads as undefined and one sent as null reads as null; both count as not
// given.
bool isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// Success is the number 0 together with a result; a local failure carries -1 and no data.
bool succeeded(const QJsonObject &reply)
{
    const QJsonValue code = reply.value(QLatin1String("code"));
    return code.isDouble() && code.toDouble() == 0.0 && isPresent(reply.value(QLatin1String("data")));
}

QJsonObject dataOf(const QJsonObject &reply)
{
    // Data of another type, such as an array, becomes an empty object here, so lookups in it find
    // nothing instead of failing.
    return reply.value(QLatin1String("data")).toObject();
}

std::optional<CsMessage> storedMessage(const QJsonObject &reply)
{
    if (!succeeded(reply))
        return std::nullopt;
    const QJsonValue message = dataOf(reply).value(QLatin1String("message"));
    if (!isPresent(message))
        return std::nullopt;
    return CsMessage::fromJson(message.toObject());
}

// Makes a reply object of whatever comes back. The HTTP status is not looked at for that: an error
// status with a proper envelope is still the server's answer. `inspect` sees every answer that came.
QCoro::Task<QJsonObject> exchange(QNetworkReply *sent, milliseconds timeout, QString what,
                                  std::function<void(int status, const QJsonObject &reply)> inspect)
{
    const ExchangeLimits limits{timeout, CsApiService::kMaxReplyBytes};
    const ExchangeResult result = co_await timedExchange(sent, limits);
    QString error = result.errorText;
    if (result.failure == ExchangeResult::Failure::None) {
        const Fallible<QJsonObject> object = result.jsonObject();
        // A body that is not a JSON object is passed on as an empty one rather than held back: a
        // 401 with an HTML page still has to be noticed, and its status is enough for that.
        inspect(result.status, object.ok() ? object.value() : QJsonObject());
        if (object.ok())
            co_return object.value();
        error = object.error();
    }
    // Only the method and the path: the request's headers carry the bearer token.
    qCWarning(lcChat).noquote() << QStringLiteral("客服请求失败 - %1: %2").arg(what, error);
    co_return failureEnvelope(error);
}

// Why an answer means the conversation cannot go on, or "". Servers tell a session they do not know from
// a stranger's with 403, and an ended one with its words.
QString lossIn(int status, const QJsonObject &reply, bool aboutSession)
{
    // Tested before the scope because the token goes with requests of both kinds, so its refusal
    // matters whatever was asked.
    if (status == 401)
        return QStringLiteral("HTTP 401");
    if (!aboutSession)
        return QString();
    const QString message = reply.value(QLatin1String("message")).toString();
    // The words count whatever the status: a 200 whose message is kSessionOver gives "HTTP 200
    // 会话已结束" for a session request. The same reply to a request of Scope::Service has already
    // returned "" above.
    if (status == 403 || status == 410 || message == kSessionOver || message == kSessionUnknown)
        return QStringLiteral("HTTP %1 %2").arg(status).arg(message);
    return QString();
}

} // namespace

CsApiService::CsApiService(RequestScope &requests, QString baseUrl, milliseconds requestTimeout,
                           SocketIoTiming socketTiming)
    : _requests(requests), _baseUrl(std::move(baseUrl)), _requestTimeout(requestTimeout),
      _state(std::make_shared<State>()), _socketTiming(std::move(socketTiming))
{
    while (_baseUrl.endsWith(QLatin1Char('/')))
        _baseUrl.chop(1);
}

CsApiService::~CsApiService()
{
    // Requests still out must not reach whoever listened.
    _state->onConnectionLost = nullptr;
    disconnectSocket();
}

void CsApiService::setOnConnectionLost(std::function<void(const QString &why)> handler)
{
    // Kept in the shared State, not in the service, because the closures of requests already out
    // look it up when their answer comes. A new handler therefore also hears about requests sent
    // before it was set.
    _state->onConnectionLost = std::move(handler);
}

// The way for the link's handlers, which go away with the client and so may use this. HTTP answers
// can arrive after the service is gone and report through the closure from _lossWatch() instead.
void CsApiService::_tellLoss(const QString &why)
{
    qCInfo(lcChat).noquote() << QStringLiteral("客服连接不可继续: ") + why;
    // A copy: the listener may replace itself.
    if (const auto tell = _state->onConnectionLost)
        tell(why);
}

void CsApiService::connectSocket()
{
    if (_state->token.isEmpty()) {
        qCDebug(lcChat).noquote() << QStringLiteral("客服实时连接未建立: 没有令牌");
        return;
    }
    disconnectSocket();
    // The token is copied into the handshake data here. A later registration does not change a
    // link that exists; it takes another connectSocket() to use the new token.
    const QJsonObject auth{{QStringLiteral("token"), _state->token}, {QStringLiteral("type"), QStringLiteral("user")}};
    _socket = std::make_unique<SocketIoClient>(QUrl(_baseUrl), auth, _socketTiming);
    SocketIoClient *socket = _socket.get();
    // The client is also the context object of these connections, so they end with it and a
    // replaced link can no longer change _isConnected.
    QObject::connect(socket, &SocketIoClient::connected, socket, [this] {
        _isConnected = true;
        _joinSession();
    });
    // The connected handler has already joined; a reconnection needs nothing more. The client connects
    // again by itself after a lost link, but not after the server refused it or sent it away: with this
    // token nothing will change, and that is for the page to mend.
    QObject::connect(socket, &SocketIoClient::disconnected, socket, [this](const QString &reason) {
        // Cleared before the loss is told, so a listener that asks isConnected() or sends a
        // message already finds the link down.
        _isConnected = false;
        if (reason == kServerDisconnect)
            _tellLoss(QStringLiteral("socket.io: ") + reason);
    });
    QObject::connect(socket, &SocketIoClient::connectError, socket, [this, socket](const QJsonValue &data) {
        _isConnected = false;
        // While the client is still active it will try again by itself, so this error is only a
        // delay. Once it is inactive, the refusal is final and the listener has to know.
        if (!socket->isActive())
            _tellLoss(QStringLiteral("socket.io: connect refused: ")
                      + data.toObject().value(QLatin1String("message")).toString());
    });

    socket->on(QStringLiteral("new_message"), [this](const QJsonArray &args) {
        // QJsonArray::first() gives an undefined value for an event without arguments, so the
        // isObject() test covers that case too.
        const QJsonValue payload = args.first();
        if (payload.isObject() && onNewMessage)
            onNewMessage(CsMessage::fromJson(payload.toObject()));
    });
    socket->on(QStringLiteral("message_recalled"), [this](const QJsonArray &args) {
        const QJsonValue id = args.first().toObject().value(QLatin1String("message_id"));
        // An event without an id is dropped, since toInteger() would turn it into a recall of
        // message 0.
        if (args.first().isObject() && isPresent(id) && onMessageRecalled)
            onMessageRecalled(id.toInteger());
    });
    socket->on(QStringLiteral("online_status"), [this](const QJsonArray &args) {
        const QJsonValue online = args.first().toObject().value(QLatin1String("online"));
        // A missing or null flag is ignored and does not count as offline. When it is given, only
        // the JSON value true means online; a 1 is reported as false.
        if (args.first().isObject() && isPresent(online) && onOnlineStatus)
            onOnlineStatus(online == QJsonValue(true));
    });
    // Comes last, so that every handler is in place before the first event can arrive.
    socket->connectToServer();
}

void CsApiService::disconnectSocket()
{
    // Destroying the client is safe even from inside one of its own handlers.
    _socket.reset();
    // Set by hand, because with the client gone no handler is left to do it. sendMessage() relies
    // on this flag.
    _isConnected = false;
}

void CsApiService::_joinSession()
{
    // Read when the link comes up, not when it was created, so a reconnection joins whichever
    // session is current by then. Without a session nothing is sent.
    const qint64 sessionId = _state->sessionId;
    if (sessionId > 0 && _socket)
        _socket->emitEvent(QStringLiteral("join_session"), QJsonObject{{QStringLiteral("session_id"), sessionId}});
}

QCoro::Task<bool> CsApiService::registerUser(QString deviceId, QString ipAddress, QString orderDomain,
                                              QString osVersion, QString phone, QString softwareName)
{
    // The service may be destroyed while the reply is awaited. This copy keeps State alive, and
    // after the co_await only it is used, never a member.
    const std::shared_ptr<State> state = _state;
    OrderedJson body;
    body.add(QStringLiteral("mac_address"), deviceId)
        .add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("software_name"), softwareName)
        .add(QStringLiteral("order_domain"), orderDomain)
        .add(QStringLiteral("ip_address"), ipAddress)
        .add(QStringLiteral("region"), QString())
        .add(QStringLiteral("os_version"), osVersion);
    const QByteArray json = body.toJson();
    const QJsonObject reply = co_await _post(kRegisterPath, json);
    // A failed registration returns before the token is written, so an earlier token stays in use.
    if (!succeeded(reply))
        co_return false;
    state->token = dataOf(reply).value(QLatin1String("token")).toString();
    co_return true;
}

QCoro::Task<std::optional<QString>> CsApiService::createSession()
{
    // Held for the same reason as in registerUser(): the session id is written after the wait.
    const std::shared_ptr<State> state = _state;
    OrderedJson body;
    body.add(QStringLiteral("priority"), QStringLiteral("normal"));
    const QByteArray json = body.toJson();
    const QJsonObject reply = co_await _post(kSessionCreatePath, json);
    if (!succeeded(reply)) {
        const QJsonValue message = reply.value(QLatin1String("message"));
        // For a timeout or a broken reply this is the text from failureEnvelope(), so the user
        // reads the network error and not that the service is full. The earlier session id stays
        // untouched on this path.
        co_return isPresent(message) ? message.toString() : kServiceFull;
    }
    const QJsonObject data = dataOf(reply);
    // Servers have answered with the session object, with a bare session_id and with a bare id.
    const QJsonValue candidates[] = {data.value(QLatin1String("session")).toObject().value(QLatin1String("id")),
                                     data.value(QLatin1String("session_id")), data.value(QLatin1String("id"))};
    qint64 sessionId = 0;
    for (const QJsonValue &candidate : candidates) {
        // The first candidate present decides, even if it is unusable. {"id": 7} passes over two
        // undefined values and gives 7; {"session_id": "abc", "id": 7} stops at the text, which
        // toInteger(0) makes 0, and ends in kSessionCreateFailed.
        if (isPresent(candidate)) {
            sessionId = candidate.toInteger(0);
            break;
        }
    }
    // Stored even when it is 0, so that after an answer without a usable id the requests that need
    // a session stop instead of going on with the earlier one.
    state->sessionId = sessionId;
    if (sessionId >= 1)
        co_return std::nullopt;
    co_return kSessionCreateFailed;
}

QCoro::Task<QList<CsMessage>> CsApiService::fetchMessages()
{
    const std::optional<QList<CsMessage>> messages = co_await fetchMessagesChecked();
    // Here a failed read and an empty history look the same; callers that must tell them apart use
    // fetchMessagesChecked().
    co_return messages.value_or(QList<CsMessage>());
}

QCoro::Task<std::optional<QList<CsMessage>>> CsApiService::fetchMessagesChecked()
{
    const qint64 sessionId = _state->sessionId;
    if (sessionId == 0)
        co_return QList<CsMessage>();
    const QueryItems query{{QStringLiteral("session_id"), QString::number(sessionId)},
                           {QStringLiteral("page"), QString::number(kHistoryPage)},
                           {QStringLiteral("limit"), QString::number(kHistoryLimit)}};
    // Sent with Scope::Session, so a 403 or 410 also reaches the loss listener, besides giving
    // nullopt here.
    const QJsonObject reply = co_await _get(kHistoryPath, query, Scope::Session);
    if (!succeeded(reply))
        co_return std::nullopt;
    const QJsonObject data = dataOf(reply);
    QJsonValue list = data.value(QLatin1String("messages"));
    // Servers name the list either way, and a null "messages" falls through to "items" too. With
    // neither there the history counts as empty, whereas a list of the wrong type is a failed
    // read.
    if (!isPresent(list))
        list = data.value(QLatin1String("items"));
    if (!isPresent(list))
        co_return QList<CsMessage>();
    if (!list.isArray()) {
        qCWarning(lcChat).noquote() << QStringLiteral("客服消息列表格式错误");
        co_return std::nullopt;
    }
    QList<CsMessage> messages;
    for (const QJsonValue &element : list.toArray()) {
        // An element that is not an object is skipped, so one bad entry does not cost the rest of
        // the page.
        if (element.isObject())
            messages.append(CsMessage::fromJson(element.toObject()));
    }
    co_return messages;
}

QCoro::Task<std::optional<CsMessage>> CsApiService::sendMessage(QString content)
{
    const qint64 sessionId = _state->sessionId;
    if (sessionId == 0)
        co_return std::nullopt;
    // This copy goes out with no result looked at; what the caller gets comes from the HTTP reply
    // alone. With the link down the POST is the only channel.
    if (_isConnected && _socket) {
        const QJsonObject event{{QStringLiteral("session_id"), sessionId},
                                {QStringLiteral("content"), content},
                                {QStringLiteral("content_type"), QStringLiteral("text")}};
        _socket->emitEvent(QStringLiteral("send_message"), event);
    }
    OrderedJson body;
    body.add(QStringLiteral("session_id"), sessionId)
        .add(QStringLiteral("content"), content)
        .add(QStringLiteral("content_type"), QStringLiteral("text"));
    const QByteArray json = body.toJson();
    const QJsonObject reply = co_await _post(kSendPath, json, Scope::Session);
    co_return storedMessage(reply);
}

QCoro::Task<std::optional<CsMessage>> CsApiService::sendImageMessage(QString contentType, QString url,
                                                                     std::optional<QString> fileName,
                                                                     QString content)
{
    const qint64 sessionId = _state->sessionId;
    if (sessionId == 0)
        co_return std::nullopt;
    OrderedJson extraData;
    extraData.add(QStringLiteral("url"), url);
    // Without a name the key is left out altogether, not sent as null.
    if (fileName)
        extraData.add(QStringLiteral("original_name"), *fileName);
    OrderedJson body;
    body.add(QStringLiteral("session_id"), sessionId)
        .add(QStringLiteral("content"), content)
        .add(QStringLiteral("content_type"), contentType)
        .add(QStringLiteral("extra_data"), extraData);
    const QByteArray json = body.toJson();
    const QJsonObject reply = co_await _post(kSendPath, json, Scope::Session);
    co_return storedMessage(reply);
}

QCoro::Task<> CsApiService::markRead()
{
    const qint64 sessionId = _state->sessionId;
    if (sessionId == 0)
        co_return;
    const QByteArray json = OrderedJson().add(QStringLiteral("session_id"), sessionId).toJson();
    // The reply is not used: a failure is only logged by exchange(). The session scope still lets
    // the answer reveal a lost session.
    co_await _post(kReadPath, json, Scope::Session);
}

QCoro::Task<bool> CsApiService::checkServiceOnline()
{
    const qint64 sessionId = _state->sessionId;
    QueryItems query;
    // The status can be asked before a session exists; the parameter is then left out. The request
    // keeps the default scope, so a 403 here is no loss, though a 401 is.
    if (sessionId > 0)
        query.append({QStringLiteral("session_id"), QString::number(sessionId)});
    const QJsonObject reply = co_await _get(kServiceStatusPath, query);
    // Only the JSON value true: a 1 or a "true" from a broken server does not bring the page online.
    co_return succeeded(reply) && dataOf(reply).value(QLatin1String("online")) == QJsonValue(true);
}

QCoro::Task<QString> CsApiService::fetchDisplayContent()
{
    const QueryItems query{{QStringLiteral("key"), QStringLiteral("display_content")}};
    const QJsonObject reply = co_await _get(kConfigPath, query);
    if (!succeeded(reply))
        co_return QString();
    co_return dataOf(reply).value(QLatin1String("value")).toString();
}

QCoro::Task<> CsApiService::closeSession()
{
    const qint64 sessionId = _state->sessionId;
    if (sessionId == 0)
        co_return;
    const QByteArray json = OrderedJson().add(QStringLiteral("session_id"), sessionId).toJson();
    // Sent with the default scope on purpose: an answer that the session is already over is no
    // loss when it was being closed anyway.
    co_await _post(kSessionClosePath, json);
}

CsApiService::Headers CsApiService::_headers() const
{
    Headers headers{{QByteArrayLiteral("Content-Type"), kJsonContentType}};
    // Before registration there is no token, and the header is left out rather than sent with an
    // empty one.
    if (!_state->token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + _state->token.toUtf8()});
    return headers;
}

// Neither _get nor _post is a coroutine: the request leaves at once with the headers of this moment,
// and only the free-standing exchange waits for it.
QCoro::Task<QJsonObject> CsApiService::_get(const QString &path, const QueryItems &query, Scope scope)
{
    QNetworkRequest request(withQuery(_baseUrl + path, query));
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // Qt carries the headers along a redirect: the token must never follow one to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The watch is made in the same call that sends the request, so the token and session it
    // remembers are the ones the request went with. exchange() gets copies and no pointer to the
    // service, which is why it can outlive it.
    return exchange(_requests.get(request), _requestTimeout, QStringLiteral("GET ") + path, _lossWatch(scope));
}

QCoro::Task<QJsonObject> CsApiService::_post(const QString &path, const QByteArray &body, Scope scope)
{
    QNetworkRequest request(QUrl(_baseUrl + path));
    for (const auto &[name, value] : _headers())
        request.setRawHeader(name, value);
    // Needed here as in _get(), since the same token is in the headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return exchange(_requests.post(request, body), _requestTimeout, QStringLiteral("POST ") + path, _lossWatch(scope));
}

std::function<void(int, const QJsonObject &)> CsApiService::_lossWatch(Scope scope) const
{
    // Captures State by shared pointer and not this, so it can run after the service is gone; the
    // destructor has then emptied the handler and nothing is told. Example: a request leaves with
    // session 5, createSession() stores 6, then a 410 arrives; 5 is not 6, so it is dropped.
    // Several requests out with the same refused token each report, so the listener has to stand
    // repeated calls.
    return [state = _state, token = _state->token, sessionId = _state->sessionId, scope](int status,
                                                                                       const QJsonObject &reply) {
        const QString why = lossIn(status, reply, scope == Scope::Session);
        // An answer about a token or a session that has been replaced meanwhile says nothing about the
        // current ones.
        if (why.isEmpty() || state->token != token || state->sessionId != sessionId)
            return;
        qCInfo(lcChat).noquote() << QStringLiteral("客服连接不可继续: ") + why;
        if (const auto tell = state->onConnectionLost)
            tell(why);
    };
}
