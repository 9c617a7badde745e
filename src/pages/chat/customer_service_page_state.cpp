#include "pages/chat/customer_service_page_state.h"
#include "core/log.h"

#include "pages/chat/image_saver.h"
#include "platform/platform.h"

#include <QDebug>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QScopeGuard>

#include <algorithm>

namespace {

qsizetype recalledCount(const QList<CsMessage> &messages)
{
    return std::count_if(messages.cbegin(), messages.cend(), [](const CsMessage &m) { return m.isRecalled(); });
}

qint64 lastId(const QList<CsMessage> &messages)
{
    return messages.isEmpty() ? 0 : messages.last().id();
}

bool containsId(const QList<CsMessage> &messages, qint64 id)
{
    return std::any_of(messages.cbegin(), messages.cend(), [id](const CsMessage &m) { return m.id() == id; });
}

// Off unless asked for (QT_LOGGING_RULES="torvane.chat.conversation.debug=true"): one line per message
// that enters the conversation and per sound, which is how a soak tells a lost or doubled message.
Q_LOGGING_CATEGORY(lcConversation, "torvane.chat.conversation", QtInfoMsg)

// Each message of `after` beyond its count in `before` has just been added to what is shown.
void traceAdded(const QList<CsMessage> &before, const QList<CsMessage> &after)
{
    if (!lcConversation().isDebugEnabled())
        return;
    QHash<qint64, int> kept;
    for (const CsMessage &m : before)
        ++kept[m.id()];
    for (const CsMessage &m : after) {
        if (int &left = kept[m.id()]; left > 0)
            --left;
        else
            qCDebug(lcConversation).noquote() << QStringLiteral("shown %1 %2").arg(m.id()).arg(m.senderType());
    }
}

const auto kShake = QStringLiteral("shake");
const auto kService = QStringLiteral("service");

} // namespace

CustomerServicePageState::CustomerServicePageState(ChatView &view, Platform &platform, const Settings &settings,
                                                   CustomerServiceIdentity identity, ChatTiming timing,
                                                   QObject *parent)
    : QObject(parent),
      _view(view),
      _platform(platform),
      _identity(std::move(identity)),
      _timing(std::move(timing)),
      _api(_network, settings.chatBaseUrl, _timing.requestTimeout, _timing.socket),
      _downloads(view, platform, _timing.probe, _timing.download),
      _composer(view, _api, _textController,
                {[this] { return _isSessionReady && !_disposed; },
                 [this](const CsMessage &message) { _appendSent(message); }},
                _timing.composer)
{
    connect(&_composer, &ChatComposer::changed, this, &CustomerServicePageState::changed);
}

CustomerServicePageState::~CustomerServicePageState()
{
    dispose();
}

void CustomerServicePageState::initState()
{
    if (_started || _disposed)
        return;
    _started = true;
    _init();
}

void CustomerServicePageState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _cancelPollTimer();
    if (_stayOnTopTimer)
        delete _stayOnTopTimer.data();
    _api.onNewMessage = nullptr;
    _api.onMessageRecalled = nullptr;
    _api.onOnlineStatus = nullptr;
    _api.disconnectSocket();
    _downloads.dispose();
    // Requests still on their way end now; the flows waiting for them see the page gone and stop.
    for (QNetworkReply *reply : _network.findChildren<QNetworkReply *>())
        reply->abort();
}

QCoro::Task<> CustomerServicePageState::_init()
{
    const QPointer self(this);
    _cancelPollTimer();

    // Neither fact may hold up the start: what cannot be found is sent as "" and "Windows".
    const QString ipAddress = _localIpAddress();
    const QString osVersion = co_await _platform.osVersion();
    if (!self || _disposed)
        co_return;

    const bool online = co_await _api.checkServiceOnline();
    if (!self || _disposed)
        co_return;
    if (!online) {
        _isConnecting = false;
        _isServiceOnline = false;
        _isSessionReady = false;
        _statusText = kOfflineAtStartText;
        emit changed();
        _startPollTimer(PollRole::OfflineRetry);
        _loadDisplayContent();
        co_return;
    }

    const bool registered = co_await _api.registerUser(_identity.deviceId, ipAddress, _identity.orderDomain,
                                                       osVersion, _identity.phone, _identity.softwareName);
    if (!self || _disposed)
        co_return;
    if (!registered) {
        _isConnecting = false;
        _statusText = kRegisterFailedText;
        emit changed();
        co_return;
    }

    const std::optional<QString> refusal = co_await _api.createSession();
    if (!self || _disposed)
        co_return;
    if (refusal) {
        _isConnecting = false;
        _statusText = *refusal;
        emit changed();
        _loadDisplayContent();
        co_return;
    }

    QList<CsMessage> history = co_await _api.fetchMessages();
    if (!self || _disposed)
        co_return;
    traceAdded(_messages, history);
    _messages = std::move(history);
    // The history is what the user comes back to, not news: no sound for any of it.
    for (const CsMessage &message : std::as_const(_messages)) {
        if (message.senderType() == kService)
            _announcedIds.insert(message.id());
    }
    _isConnecting = false;
    _isSessionReady = true;
    _statusText = kServingText;
    emit changed();
    _scrollToBottom();
    // Once more when the list has laid out its rows and knows its real height.
    QTimer::singleShot(_timing.secondScrollDelay, this, [this] {
        if (!_disposed)
            _scrollToBottom();
    });

    _loadDisplayContent();
    _installLinkCallbacks();
    _api.connectSocket();
    _startPollTimer(PollRole::MessagePoll);
}

QString CustomerServicePageState::_localIpAddress() const
{
    const Fallible<QList<local_facts::InterfaceAddresses>> interfaces = _platform.interfaceAddresses();
    if (!interfaces.ok()) {
        qCDebug(lcChat).noquote() << QStringLiteral("获取本机地址失败: ") + interfaces.error();
        return QString();
    }
    return local_facts::ipAddress(interfaces.value());
}

QCoro::Task<> CustomerServicePageState::_loadDisplayContent()
{
    const QPointer self(this);
    QString html = co_await _api.fetchDisplayContent();
    if (!self || _disposed)
        co_return;
    _displayContent = std::move(html);
    emit changed();
}

void CustomerServicePageState::_startPollTimer(PollRole role)
{
    _cancelPollTimer();
    auto *timer = new QTimer(this);
    timer->setInterval(_timing.pollPeriod);
    connect(timer, &QTimer::timeout, this, [this, role] {
        if (role == PollRole::MessagePoll)
            _pollMessages();
        else
            _checkOnlineAndRestart(role);
    });
    _pollTimer = timer;
    _pollRole = role;
    timer->start();
}

void CustomerServicePageState::_cancelPollTimer()
{
    if (_pollTimer) {
        _pollTimer->stop();
        delete _pollTimer.data();
    }
    _pollTimer = nullptr;
    _pollRole = PollRole::None;
}

void CustomerServicePageState::_startReconnectPolling()
{
    _startPollTimer(PollRole::ReconnectPoll);
}

QCoro::Task<> CustomerServicePageState::_checkOnlineAndRestart(PollRole role)
{
    const QPointer self(this);
    const QPointer<QTimer> tick = _pollTimer;
    const bool online = co_await _api.checkServiceOnline();
    // Only the timer still in the slot may restart: when a slow answer overlaps the next tick, both
    // could find the service online, and two start-ups would open two sessions.
    if (!self || _disposed || !online || !tick || tick != _pollTimer)
        co_return;
    _cancelPollTimer();
    _isServiceOnline = true;
    _isConnecting = true;
    if (role == PollRole::ReconnectPoll)
        _statusText = kBackOnlineText;
    emit changed();
    _init();
}

void CustomerServicePageState::_goneOffline()
{
    _cancelPollTimer();
    _api.disconnectSocket();
    _startReconnectPolling();
}

QCoro::Task<> CustomerServicePageState::_pollMessages()
{
    const QPointer self(this);
    // A tick that finds the last poll still out skips: two answers racing would replace the list in
    // whatever order they happen to arrive.
    if (_api.sessionId() <= 0 || _pollInFlight)
        co_return;
    _pollInFlight = true;
    _arrivedDuringPoll.clear();
    _recalledDuringPoll.clear();
    const auto done = qScopeGuard([self] {
        if (self)
            self->_pollInFlight = false;
    });
    const qint64 session = _api.sessionId();
    ++_pollCount;
    if (_pollCount % 3 == 0) {
        const bool online = co_await _api.checkServiceOnline();
        if (!self || _disposed)
            co_return;
        if (online != _isServiceOnline) {
            _isServiceOnline = online;
            _statusText = online ? kServingText : kWentOfflineText;
            emit changed();
            if (!online)
                _goneOffline();
        }
    }

    std::optional<QList<CsMessage>> fetched = co_await _api.fetchMessagesChecked();
    if (!self || _disposed)
        co_return;
    // A failed request says nothing about the conversation: emptying the list would only make the next
    // good poll replay every reply as new. An answer about a session that has been replaced meanwhile
    // says nothing about the current one.
    if (!fetched || _api.sessionId() != session)
        co_return;
    const qsizetype before = _messages.size();
    const qint64 beforeLastId = lastId(_messages);
    const qsizetype beforeRecalled = recalledCount(_messages);
    _mergePolledHistory(std::move(*fetched));
    if (_messages.size() == before && lastId(_messages) == beforeLastId && recalledCount(_messages) == beforeRecalled)
        co_return;
    co_await _api.markRead();
}

void CustomerServicePageState::_mergePolledHistory(QList<CsMessage> list)
{
    // The answer left before these pushes: a recall it does not show yet still holds, and a message it
    // does not hold yet stays.
    for (CsMessage &message : list) {
        if (_recalledDuringPoll.contains(message.id()) && !message.isRecalled())
            message = message.recalled();
    }
    bool appended = false;
    for (const CsMessage &message : std::as_const(_messages)) {
        if (_arrivedDuringPoll.contains(message.id()) && !containsId(list, message.id())) {
            list.append(message);
            appended = true;
        }
    }
    if (appended) {
        std::stable_sort(list.begin(), list.end(),
                         [](const CsMessage &a, const CsMessage &b) { return a.id() < b.id(); });
    }

    if (list.size() == _messages.size() && lastId(_messages) == lastId(list)
        && recalledCount(list) == recalledCount(_messages))
        return;
    traceAdded(_messages, list);
    _messages = std::move(list);
    emit changed();
    _announce(_messages);
}

void CustomerServicePageState::_announce(const QList<CsMessage> &messages)
{
    bool hasNewReply = false;
    bool hasNewShake = false;
    for (const CsMessage &message : messages) {
        if (message.senderType() != kService || message.isRecalled() || _announcedIds.contains(message.id()))
            continue;
        _announcedIds.insert(message.id());
        hasNewReply = true;
        hasNewShake = hasNewShake || message.contentType() == kShake;
    }
    if (hasNewReply)
        _playNotifySound();
    if (hasNewShake)
        _shake();
}

void CustomerServicePageState::_installLinkCallbacks()
{
    _api.onNewMessage = [this](const CsMessage &message) { _onNewMessage(message); };
    _api.onMessageRecalled = [this](qint64 messageId) { _onMessageRecalled(messageId); };
    _api.onOnlineStatus = [this](bool online) { _onOnlineStatus(online); };
}

void CustomerServicePageState::_onNewMessage(const CsMessage &message)
{
    if (_disposed || containsId(_messages, message.id()))
        return;
    qCInfo(lcChat).noquote() << QStringLiteral("客服推送消息 %1 (%2)").arg(message.id()).arg(message.senderType());
    traceAdded({}, {message});
    _messages.append(message);
    if (_pollInFlight)
        _arrivedDuringPoll.insert(message.id());
    emit changed();
    _announce({message});
}

void CustomerServicePageState::_onMessageRecalled(qint64 messageId)
{
    if (_disposed)
        return;
    if (_pollInFlight)
        _recalledDuringPoll.insert(messageId);
    // Shown as recalled at once, in its place, as the next history will show it.
    bool marked = false;
    for (CsMessage &message : _messages) {
        if (message.id() == messageId && !message.isRecalled()) {
            message = message.recalled();
            marked = true;
        }
    }
    if (marked)
        emit changed();
}

void CustomerServicePageState::_onOnlineStatus(bool online)
{
    if (_disposed)
        return;
    _isServiceOnline = online;
    _statusText = online ? kServingText : kWentOfflineText;
    if (online)
        _isSessionReady = true;
    emit changed();
    if (!online)
        _goneOffline();
}

void CustomerServicePageState::_playNotifySound()
{
    qCDebug(lcConversation) << "sound";
    _view.playNotifySound();
}

void CustomerServicePageState::_shake()
{
    _view.showWindow();
    _view.focusWindow();
    _view.setStayOnTop(true);
    // A second shake within the three seconds starts them again.
    if (_stayOnTopTimer)
        delete _stayOnTopTimer.data();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        _view.setStayOnTop(false);
        timer->deleteLater();
    });
    _stayOnTopTimer = timer;
    timer->start(_timing.stayOnTopDuration);
}

void CustomerServicePageState::_scrollToBottom()
{
    _view.scrollToBottom();
}

void CustomerServicePageState::_appendSent(const CsMessage &message)
{
    if (_disposed)
        return;
    // The user's own message brings the list down to it, also when the link brought it first.
    _scrollToBottom();
    if (containsId(_messages, message.id()))
        return;
    traceAdded({}, {message});
    _messages.append(message);
    if (_pollInFlight)
        _arrivedDuringPoll.insert(message.id());
    emit changed();
}

QCoro::Task<> CustomerServicePageState::closeFromTitleBar()
{
    const QPointer self(this);
    co_await _api.closeSession();
    // The window may have gone another way while the server was asked.
    if (!self || _disposed)
        co_return;
    _view.closeWindow();
}

QCoro::Task<> CustomerServicePageState::saveImageToLocal(const QString &url)
{
    auto *saver = new ImageSaver(_view, {}, this);
    connect(saver, &ImageSaver::finished, saver, &QObject::deleteLater);
    return saver->save(url);
}
