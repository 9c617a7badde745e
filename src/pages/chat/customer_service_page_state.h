#pragma once

#include "core/chat/conversation_log.h"
#include "core/chat/cs_api_service.h"
#include "core/chat/cs_message.h"
#include "core/net/request_scope.h"
#include "core/settings.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_downloads.h"
#include "pages/chat/chat_timing.h"
#include "pages/chat/chat_view.h"
#include "pages/text_field_controller.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>


class Platform;

// Who the chat window speaks for, as the command line says; a missing option is "".
struct CustomerServiceIdentity
{
    QString deviceId;
    QString phone;
    QString softwareName;
    QString orderDomain;
};

// Everything the customer-service window does, without a single widget: it registers the device, opens
// a session, keeps the conversation up to date over the real-time link and the polls, and follows the
// service side going offline and coming back. When the server makes clear the conversation cannot go on
// (the token or the session is gone, the link refused or sent away) it starts over, with growing waits,
// and what was on screen stays. Each change that affects the screen ends in changed().
class CustomerServicePageState : public QObject
{
    Q_OBJECT
public:
    // What currently sits in the single timer slot. ServiceReturnPoll waits for the service side to come
    // back online; RecoveryRetry is the next start-up after the conversation was lost (not the real-time
    // link's own reconnection, SocketIoClient::scheduleReconnect, which keeps the credentials).
    enum class PollRole { None, MessagePoll, OfflineRetry, ServiceReturnPoll, RecoveryRetry };
    Q_ENUM(PollRole)

    static inline const QString kConnectingText = QStringLiteral("正在连接客服...");
    static inline const QString kOfflineAtStartText = QStringLiteral("客服未上班，请稍后再试");
    static inline const QString kRegisterFailedText = QStringLiteral("连接失败，请检查网络");
    static inline const QString kServingText = QStringLiteral("客服为您服务中");
    static inline const QString kWentOfflineText = QStringLiteral("客服暂时离线，等待重新连接...");
    static inline const QString kBackOnlineText = QStringLiteral("客服已上线，正在重新连接...");
    static inline const QString kReconnectingText = QStringLiteral("连接已断开，正在重新连接…");

    CustomerServicePageState(ChatView &view, Platform &platform, const Settings &settings,
                             CustomerServiceIdentity identity, ChatTiming timing = {}, QObject *parent = nullptr);
    ~CustomerServicePageState() override;

    void initState();
    void dispose();

    // What the user does.
    // The send button and Enter: the pending file, then the trimmed text; a message shows once the server
    // stored it.
    QCoro::Task<> _send() { return _composer.send(); }
    ChatComposer &composer() { return _composer; }
    // Paste and capture hand their picture over here; it waits as the pending file.
    void setPendingFile(QString path) { _composer.setPendingFile(std::move(path)); }
    QCoro::Task<> takeScreenshot() { return _composer.takeScreenshot(); }
    void handlePasteImage() { _composer.handlePasteImage(); }
    // The close button: the session ends on the server first, then the window closes.
    QCoro::Task<> closeFromTitleBar();
    void minimize() { _view.minimizeWindow(); }
    // A link in a message was tapped: a page goes to the browser, a file is offered for download.
    QCoro::Task<> handleLinkTap(QString url) { return _downloads.handleLinkTap(std::move(url)); }
    // The same for a file card, whose name is used when it is a plain file name.
    QCoro::Task<> handleFileCardTap(QString url, QString originalName)
    {
        return _downloads.handleLinkTap(std::move(url), std::move(originalName));
    }
    ChatDownloads &downloads() { return _downloads; }
    // "保存图片": into a folder the user picks; the bar at the bottom tells how it went. Each save is its
    // own ImageSaver, a child of the page, so closing the page ends it.
    QCoro::Task<> saveImageToLocal(const QString &url);

    // Earlier sessions' messages first, then the current session's.
    const QList<CsMessage> &messages() const { return _conversation.messages(); }
    TextFieldController &textController() { return _textController; }
    bool isConnecting() const { return _isConnecting; }
    bool isSending() const { return _composer.isSending(); }
    bool isUploading() const { return _composer.isUploading(); }
    bool isCapturing() const { return _composer.isCapturing(); }
    const QString &statusText() const { return _statusText; }
    bool isSessionReady() const { return _isSessionReady; }
    bool isServiceOnline() const { return _isServiceOnline; }
    // Between the loss of the conversation and the start-up that brings it back.
    bool isRecovering() const { return _isRecovering; }
    int pollCount() const { return _pollCount; }
    const QString &displayContent() const { return _displayContent; }
    PollRole pollRole() const { return _pollTimer ? _pollRole : PollRole::None; }
    const CsApiService &api() const { return _api; }
    bool isDisposed() const { return _disposed; }

signals:
    void changed();

private:
    friend class CustomerServicePageStateTestAccess;

    QCoro::Task<> _init();
    QCoro::Task<> _loadDisplayContent();
    QCoro::Task<> _pollMessages();
    QCoro::Task<> _checkOnlineAndRestart(PollRole role);
    void _startServiceReturnPolling();
    void _startPollTimer(PollRole role, std::chrono::milliseconds interval);
    void _loseConnection(const QString &why);
    void _retryStartUp();
    void _cancelPollTimer();
    void _goneOffline();
    void _installLinkCallbacks();
    void _announce(const QList<CsMessage> &messages);
    void _onNewMessage(const CsMessage &message);
    void _onMessageRecalled(qint64 messageId);
    void _onOnlineStatus(bool online);
    void _playNotifySound();
    void _shake();
    void _scrollToBottom();
    void _appendSent(const CsMessage &message);
    QString _localIpAddress() const;

    ChatView &_view;
    Platform &_platform;
    CustomerServiceIdentity _identity;
    ChatTiming _timing;
    bool _started = false;
    bool _disposed = false;
    PollRole _pollRole = PollRole::None;

    CsApiService _api;
    TextFieldController _textController;
    ConversationLog _conversation;
    QPointer<QTimer> _pollTimer;
    bool _isConnecting = true;
    QString _statusText = kConnectingText;
    bool _isSessionReady = false;
    bool _isServiceOnline = true;
    int _pollCount = 0;
    QString _displayContent;
    QPointer<QTimer> _stayOnTopTimer;
    // The history poll: one at a time.
    bool _pollInFlight = false;
    // One start-up at a time; a loss told meanwhile is for its outcome to answer.
    bool _isStarting = false;
    bool _isRecovering = false;
    int _startUpAttempt = 0;   // failed start-ups since the last good one, for the growing wait
    // Agent messages that have had their sound (and shake): each gets it once, by whichever channel
    // brings it first.
    QSet<qint64> _announcedIds;
    ChatDownloads _downloads;
    // After _api: it sends through it and must go first.
    ChatComposer _composer;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
