/*
 * Lets tests run the chat page's state without a real window or chat server. FakeChatView takes
 * the page's requests to its window, records them and answers from fields the test sets, while
 * ChatServerDouble answers its HTTP calls from fields of its own. Both read those fields at the
 * time of each call, so a test can change an answer between two steps.
 * CustomerServicePageStateTestAccess then runs a poll or delivers a link event directly, with no
 * wait for a timer. A test usually points the page at the double through settings(), acts, and
 * compares the records.
 */
#pragma once

#include "core/fake_http_server.h"
#include "pages/chat/chat_view.h"
#include "pages/chat/customer_service_page_state.h"
#include "pages/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

#include <chrono>

// Records what the chat page asks of its window, in order.
class FakeChatView : public ChatView
{
public:
    // Scrolls and sounds are counted apart from `calls`, so they do not disturb comparisons of the
    // order of window commands.
    void scrollToBottom() override { ++scrolls; }
    void focusInput() override { calls.append(QStringLiteral("focusInput")); }
    void playNotifySound() override { ++sounds; }
    void showWindow() override { calls.append(QStringLiteral("show")); }
    void focusWindow() override { calls.append(QStringLiteral("focus")); }
    void setStayOnTop(bool onTop) override { calls.append(onTop ? QStringLiteral("onTop") : QStringLiteral("notOnTop")); }
    QCoro::Task<std::optional<QString>> pickFolder(const QString &title) override
    {
        folderTitles.append(title);
        // A copy: QCoro moves from a member named in co_return, which would empty the next answer.
        co_return std::optional<QString>(nextFolder);
    }
    std::optional<double> scrollOffset() const override { return offset; }
    // The jump is recorded but `offset` stays as it was; a test that needs the new position to be
    // read back must set it.
    void jumpToScrollOffset(double to) override { jumps.append(to); }
    // Runs `capture` once `holdCapture` is cleared; the default chooses nothing.
    QCoro::Task<Fallible<std::optional<QString>>> captureScreenRegion(QString folder) override
    {
        calls.append(QStringLiteral("capture"));
        // Suspends in 5 ms steps and so lets the event loop run, which gives a test time to look
        // at the page while a capture is pending. The view must outlive the wait.
        while (holdCapture)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // `capture` is read after the hold ends, so it may still be set or replaced while the
        // capture is held.
        co_return capture ? capture(folder) : Fallible<std::optional<QString>>::success(std::nullopt);
    }
    // Writes `clipboardPicture` (when set) as the pasted file.
    Fallible<std::optional<QString>> saveClipboardPicture(const QString &folder) override
    {
        // Counts every attempt, including those that fail or find no picture. An error takes
        // precedence over a picture set at the same time.
        ++pasteReads;
        if (!clipboardError.isEmpty())
            return Fallible<std::optional<QString>>::failure(clipboardError);
        if (!clipboardPicture)
            return Fallible<std::optional<QString>>::success(std::nullopt);
        // The number rises with each picture, so pastes into one folder get cs_paste_1.png,
        // cs_paste_2.png and so on. A failed write uses up its number too.
        const QString path = QDir(folder).filePath(QStringLiteral("cs_paste_%1.png").arg(++pasteCount));
        QFile file(path);
        // NewOnly makes an existing file an error instead of overwriting it. The file closes as it
        // leaves scope, so its bytes are flushed before the caller gets the path.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(*clipboardPicture) != clipboardPicture->size())
            return Fallible<std::optional<QString>>::failure(file.errorString());
        return Fallible<std::optional<QString>>::success(path);
    }
    void minimizeWindow() override { calls.append(QStringLiteral("minimize")); }
    void closeWindow() override { calls.append(QStringLiteral("close")); }

    void showMessageBar(ChatMessageBar bar) override
    {
        // Must come before the next line, which moves the bar and its text away.
        messageBars.append({bar.text, bar.red ? BarKind::Error : BarKind::Normal});
        bars.append(std::move(bar));
    }
    QString openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return openUrlError;
    }
    // Answers from `dialogAnswers` in turn (nullopt: "取消"); with none queued it waits until one is.
    QCoro::Task<std::optional<QString>> showDownloadDialog(QString fileName, QString folder, qint64 fileSize) override
    {
        // Recorded before the wait, so a test can see that the dialog is open and then queue its
        // answer. The parameters are taken by value because they must survive the suspension.
        dialogs.append({fileName, folder, fileSize});
        while (dialogAnswers.isEmpty())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return dialogAnswers.takeFirst();
    }
    QString revealFile(const QString &path) override
    {
        revealed.append(path);
        return revealError;
    }

    QStringList barTexts() const
    {
        QStringList texts;
        for (const ChatMessageBar &bar : bars)
            texts.append(bar.text);
        return texts;
    }

    struct Dialog
    {
        QString fileName;
        QString folder;
        qint64 fileSize = 0;
    };

    int scrolls = 0;
    int sounds = 0;
    QStringList calls;
    QList<ChatMessageBar> bars;
    QList<QUrl> openedUrls;
    QString openUrlError;
    QList<Dialog> dialogs;
    QList<std::optional<QString>> dialogAnswers;
    QStringList revealed;
    QString revealError;
    enum class BarKind { Normal, Error };
    QList<std::pair<QString, BarKind>> messageBars;   // text and colour of every bar
    QStringList folderTitles;
    std::optional<QString> nextFolder;   // the folder the user picks; none: cancelled
    // The message list and the capture and paste sources.
    std::optional<double> offset;
    QList<double> jumps;
    bool holdCapture = false;
    std::function<Fallible<std::optional<QString>>(const QString &folder)> capture;
    std::optional<QByteArray> clipboardPicture;
    QString clipboardError;
    int pasteReads = 0;
    int pasteCount = 0;
};

// The chat server as the page sees it over HTTP, with every answer on cue. Only the paths matter.
struct ChatServerDouble
{
    // The handler keeps a pointer to this object, so the double has to stay where it was built; a
    // copy or move would leave the handler answering from the old one.
    ChatServerDouble()
    {
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    static QJsonObject message(qint64 id, const QString &sender, const QString &contentType = QStringLiteral("text"),
                               bool recalled = false, const QString &content = QStringLiteral("hi"))
    {
        // The recalled flag travels as the number 1 or 0, not as a JSON boolean.
        return {{"id", id}, {"sender_type", sender}, {"content_type", contentType}, {"content", content},
                {"is_recalled", recalled ? 1 : 0}};
    }

    // The user's first message (id 1) and an agent's answer (id 2).
    static QJsonArray greeting() { return {message(1, "user"), message(2, "service")}; }

    // Picks the reply by path and reads the fields afresh for each request. A path with no case of
    // its own, or one whose special case is switched off, gets a success with empty data.
    CannedReply answer(const RecordedRequest &request)
    {
        // Drops the query before comparing: "/api/message/history?after=5" is matched as
        // "/api/message/history".
        const QString path = QString::fromUtf8(request.target).section(QLatin1Char('?'), 0, 0);
        if (path == QLatin1String("/api/service/service-status"))
            return ok(QJsonObject{{"online", online}});
        if (path == QLatin1String("/api/user/register")) {
            if (!registerAccepted)
                return CannedReply::json(R"({"code":1,"message":"refused","data":null})");
            // Without a token the key is left out altogether, rather than sent with an empty
            // value.
            return ok(token.isEmpty() ? QJsonObject{} : QJsonObject{{"token", token}});
        }
        if (path == QLatin1String("/api/session/create")) {
            // A refusal is sent as the whole reply, so the test must supply the code and message
            // around the data too. It creates no session and leaves the count alone.
            if (!sessionRefusal.isEmpty())
                return CannedReply::json(QJsonDocument(sessionRefusal).toJson(QJsonDocument::Compact));
            ++sessionsCreated;
            // Ids follow the count: the first session is 101, the second 102.
            return ok(QJsonObject{{"session", QJsonObject{{"id", 100 + sessionsCreated}}}});
        }
        if (path == QLatin1String("/api/message/history")) {
            // Wins over `historyFails` when both are set. Neither of the two is held back by
            // `historyDelay`, which applies to the normal answer.
            if (historyRefusal)
                return *historyRefusal;
            if (historyFails)
                return CannedReply::withContentType("text/html", "<html><body>502 Bad Gateway</body></html>", 502);
            CannedReply reply = ok(QJsonObject{{"messages", history}});
            reply.delay = historyDelay;
            return reply;
        }
        if (path == QLatin1String("/api/message/send")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // Echoes the content as a stored text message, with ids from 1001 upwards. It is not
            // added to `history`, so a test that wants later polls to return it must append it
            // there.
            const QJsonObject stored = message(++lastSentId, QStringLiteral("user"), QStringLiteral("text"), false,
                                               body.value("content").toString());
            return ok(QJsonObject{{"message", stored}});
        }
        if (path == QLatin1String("/api/config/get"))
            return ok(QJsonObject{{"key", "display_content"}, {"value", displayContent}});
        if (path == QLatin1String("/api/session/close") && closeStalls)
            return CannedReply::stall();
        return ok(QJsonObject{});
    }

    // Wraps the data in the success envelope, code 0, which the successful answers share.
    static CannedReply ok(const QJsonObject &data)
    {
        return CannedReply::json(QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact));
    }

    // Counts requests with exactly this path, whatever their query; each comparison adds 1 or 0.
    int count(const QString &path) const
    {
        int n = 0;
        for (const RecordedRequest &request : server.requests())
            n += QString::fromUtf8(request.target).section(QLatin1Char('?'), 0, 0) == path;
        return n;
    }

    QJsonObject lastBody(const QString &path) const
    {
        // Searches from the newest request back. The result is an empty object both when the path
        // was not requested and when its body is not a JSON object.
        for (auto it = server.requests().crbegin(); it != server.requests().crend(); ++it) {
            if (QString::fromUtf8(it->target).section(QLatin1Char('?'), 0, 0) == path)
                return QJsonDocument::fromJson(it->body).object();
        }
        return {};
    }

    Settings settings() const
    {
        Settings settings = Settings::compiledDefaults();
        // Cuts the closing slash off the server's address, so that joining it to "/api/..." does
        // not give a double slash, which answer() would not match.
        settings.chatBaseUrl = server.url().chopped(1);
        return settings;
    }

    FakeHttpServer server;
    bool online = true;
    bool registerAccepted = true;
    QString token;   // none by default: no real-time link, the polls alone
    QJsonObject sessionRefusal;
    int sessionsCreated = 0;
    QJsonArray history;
    bool historyFails = false;
    std::optional<CannedReply> historyRefusal;   // answers every history request while set
    std::chrono::milliseconds historyDelay{0};
    QString displayContent = QStringLiteral("<h1>展示</h1>");
    bool closeStalls = false;
    qint64 lastSentId = 1000;
};

// Reaches the steps the timers and the link drive, so a test can run one at the moment it wants.
class CustomerServicePageStateTestAccess
{
public:
    // Hands the poll's task to the caller, who can await it and then check the state after a
    // complete poll.
    static QCoro::Task<> poll(CustomerServicePageState &state) { return state._pollMessages(); }
    static void newMessage(CustomerServicePageState &state, const QJsonObject &json)
    {
        // Enters through the callback held by `_api`, so the handling the page attached there is
        // what runs, as for the two events below.
        state._api.onNewMessage(CsMessage::fromJson(json));
    }
    static void recalled(CustomerServicePageState &state, qint64 id) { state._api.onMessageRecalled(id); }
    static void onlineStatus(CustomerServicePageState &state, bool online) { state._api.onOnlineStatus(online); }
    // Moves the counter directly, so a test can reach behaviour tied to a later poll without
    // running the earlier ones.
    static void setPollCount(CustomerServicePageState &state, int count) { state._pollCount = count; }
    // The timer stays owned by the state; use the pointer while the state lives, and do not delete
    // it.
    static QTimer *pollTimer(CustomerServicePageState &state) { return state._pollTimer.data(); }
    static bool pollInFlight(const CustomerServicePageState &state) { return state._pollInFlight; }
};
