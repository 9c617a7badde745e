#include "pages/chat/customer_service_page_state.h"
#include "core/log.h"

#include "pages/chat/image_saver.h"
#include "platform/platform.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Off unless asked for (QT_LOGGING_RULES="torvane.chat.conversation.debug=true"): one line per message
// that enters the conversation and per sound, which is how a soak tells a lost or doubled message.
Q_LOGGING_CATEGORY(lcConversation, "torvane.chat.conversation", QtInfoMsg)

void traceAdded(const QList<CsMessage> &added)
{
    for (const CsMessage &m : added)
        qCDebug(lcConversation).noquote() << QStringLiteral("shown %1 %2").arg(m.id()).arg(m.senderType());
}

constexpr int kMaxStartUpAttempts = 30;   // far past the longest wait, and no overflow on the way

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
      _api(_requests, settings.chatBaseUrl, _timing.requestTimeout, _timing.socket),
      _downloads(view, platform, _timing.probe, _timing.download),
      _composer(view, _api, _textController,
                {[this] { return _isSessionReady && !_disposed; },
                 [this](const CsMessage &message) { _appendSent(message); }},
                _timing.composer)
{
    connect(&_composer, &ChatComposer::changed, this, &CustomerServicePageState::changed);
    _api.setOnConnectionLost([this](const QString &why) { _loseConnection(why); });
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
    _api.setOnConnectionLost(nullptr);
    _api.disconnectSocket();
    _downloads.dispose();
    // Requests still on their way end now; the flows waiting for them see the page gone and stop.
    _requests.abortAll();
}

QCoro::Task<> CustomerServicePageState::_init()
{
    const QPointer self(this);
    if (_isStarting || _disposed)
        co_return;
    _isStarting = true;
    const auto started = qScopeGuard([self] {
        if (self)
            self->_isStarting = false;
    });
    _cancelPollTimer();

    // Neither fact may hold up the start: what cannot be found is sent as "" and "Windows".
    const QString ipAddress = _localIpAddress();
    const QString osVersion = co_await _platform.osVersion();
    if (!self || _disposed)
        co_return;

    // After a loss every failure below only means "not yet": the strip keeps saying it reconnects.
    const bool online = co_await _api.checkServiceOnline();
    if (!self || _disposed)
        co_return;
    if (!online && _isRecovering) {
        _retryStartUp();
        co_return;
    }
    if (!online) {
        _isConnecting = false;
        _isServiceOnline = false;
        _isSessionReady = false;
        _statusText = kOfflineAtStartText;
        emit changed();
        _startPollTimer(PollRole::OfflineRetry, _timing.pollPeriod);
        _loadDisplayContent();
        co_return;
    }

    const bool registered = co_await _api.registerUser(_identity.deviceId, ipAddress, _identity.orderDomain,
                                                       osVersion, _identity.phone, _identity.softwareName);
    if (!self || _disposed)
        co_return;
    if (!registered) {
        if (!_isRecovering) {
            _isConnecting = false;
            _statusText = kRegisterFailedText;
            emit changed();
        }
        _retryStartUp();
        co_return;
    }

    const std::optional<QString> refusal = co_await _api.createSession();
    if (!self || _disposed)
        co_return;
    if (refusal && _isRecovering) {
        _retryStartUp();
        co_return;
    }
    if (refusal) {
        _isConnecting = false;
        _statusText = *refusal;
        emit changed();
        _loadDisplayContent();
        co_return;
    }

    // A new session: what is on screen stays in front of it, and its ids may be the old ones again.
    _conversation.beginSession();
    _announcedIds.clear();
    const bool firstShown = _conversation.isEmpty();
    _conversation.pageRequested();
    const std::optional<QList<CsMessage>> history = co_await _api.fetchMessagesChecked();
    if (!self || _disposed)
        co_return;
    if (!history && _isRecovering) {
        _retryStartUp();
        co_return;
    }
    const ConversationLog::Merge merge = _conversation.mergePage(history.value_or(QList<CsMessage>()));
    traceAdded(merge.added);
    // The history is what the user comes back to, not news: no sound for any of it.
    for (const CsMessage &message : merge.added) {
        if (message.senderType() == kService)
            _announcedIds.insert(message.id());
    }
    _isRecovering = false;
    _startUpAttempt = 0;
    _isConnecting = false;
    _isSessionReady = true;
    _isServiceOnline = true;
    _statusText = kServingText;
    emit changed();
    // Only onto an empty screen: a user reading back in a conversation that came back stays where they are.
    if (firstShown) {
        _scrollToBottom();
        // Once more when the list has laid out its rows and knows its real height.
        QTimer::singleShot(_timing.secondScrollDelay, this, [this] {
            if (!_disposed)
                _scrollToBottom();
        });
    }

    _loadDisplayContent();
    _installLinkCallbacks();
    _api.connectSocket();
    _startPollTimer(PollRole::MessagePoll, _timing.pollPeriod);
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

void CustomerServicePageState::_startPollTimer(PollRole role, std::chrono::milliseconds interval)
{
    _cancelPollTimer();
    auto *timer = new QTimer(this);
    timer->setInterval(interval);
    timer->setSingleShot(role == PollRole::RecoveryRetry);
    connect(timer, &QTimer::timeout, this, [this, role] {
        if (role == PollRole::MessagePoll)
            _pollMessages();
        else if (role == PollRole::RecoveryRetry)
            // Queued: the start-up clears the slot, and this timer is still delivering its signal.
            QMetaObject::invokeMethod(this, [this] { _init(); }, Qt::QueuedConnection);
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

void CustomerServicePageState::_startServiceReturnPolling()
{
    _startPollTimer(PollRole::ServiceReturnPoll, _timing.pollPeriod);
}

void CustomerServicePageState::_retryStartUp()
{
    _startPollTimer(PollRole::RecoveryRetry, chatRecoveryDelay(_startUpAttempt, _timing));
    _startUpAttempt = std::min(_startUpAttempt + 1, kMaxStartUpAttempts);
}

void CustomerServicePageState::_loseConnection(const QString &why)
{
    if (_disposed || _isRecovering)
        return;
    qCInfo(lcChat).noquote() << QStringLiteral("客服连接已断开，重新开始: ") + why;
    _isRecovering = true;
    _startUpAttempt = 0;
    _api.disconnectSocket();
    _isConnecting = true;
    _statusText = kReconnectingText;
    emit changed();
    // A start-up under way answers the loss with its own outcome.
    if (!_isStarting)
        _retryStartUp();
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
    if (role == PollRole::ServiceReturnPoll)
        _statusText = kBackOnlineText;
    emit changed();
    _init();
}

void CustomerServicePageState::_goneOffline()
{
    _cancelPollTimer();
    _api.disconnectSocket();
    _startServiceReturnPolling();
}

QCoro::Task<> CustomerServicePageState::_pollMessages()
{
    const QPointer self(this);
    // A tick that finds the last poll still out skips: two answers racing would replace the list in
    // whatever order they happen to arrive.
    if (_api.sessionId() <= 0 || _pollInFlight)
        co_return;
    _pollInFlight = true;
    const auto done = qScopeGuard([self] {
        if (self)
            self->_pollInFlight = false;
    });
    const qint64 session = _api.sessionId();
    ++_pollCount;
    if (_pollCount % 3 == 0) {
        const bool online = co_await _api.checkServiceOnline();
        // A loss meanwhile has the slot now.
        if (!self || _disposed || _isRecovering || _isStarting)
            co_return;
        if (online != _isServiceOnline) {
            _isServiceOnline = online;
            _statusText = online ? kServingText : kWentOfflineText;
            emit changed();
            if (!online)
                _goneOffline();
        }
    }

    _conversation.pageRequested();
    std::optional<QList<CsMessage>> fetched = co_await _api.fetchMessagesChecked();
    if (!self || _disposed)
        co_return;
    // A failed request says nothing about the conversation. An answer about a session that has been
    // replaced meanwhile says nothing about the current one.
    if (!fetched || _api.sessionId() != session)
        co_return;
    const ConversationLog::Merge merge = _conversation.mergePage(std::move(*fetched));
    if (!merge.changed)
        co_return;
    traceAdded(merge.added);
    emit changed();
    _announce(merge.added);
    co_await _api.markRead();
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
    if (_disposed || !_conversation.add(message))
        return;
    qCInfo(lcChat).noquote() << QStringLiteral("客服推送消息 %1 (%2)").arg(message.id()).arg(message.senderType());
    traceAdded({message});
    emit changed();
    _announce({message});
}

void CustomerServicePageState::_onMessageRecalled(qint64 messageId)
{
    // Shown as recalled at once, in its place, as the next history will show it.
    if (!_disposed && _conversation.recall(messageId))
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
    if (!_conversation.add(message))
        return;
    traceAdded({message});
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
