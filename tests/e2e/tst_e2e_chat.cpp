// The chat window against the real development server. The real `torvane --cs` process: registration,
// session, the Socket.IO link, a message pushed by the agent side, and the history poll every five
// seconds. The window in this process, with the poll put out of the way, for what only the link brings
// in time: the agent's recall and the service side going away.
#include "e2e/dev_server.h"
#include "pages/fake_platform.h"

#include "gui/chat/chat_icons.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/message_canvas.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QString kAgentKey = QStringLiteral("e2e-agent-key");

// One call of the agent console's API; the reply's data, or an empty object.
QJsonObject agentCall(QNetworkAccessManager &network, const QString &base, const QByteArray &method,
                      const QString &path, const QJsonObject &body = {})
{
    QNetworkRequest request(QUrl(base + path));
    request.setRawHeader("X-Agent-Key", kAgentKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = method == "GET" ? network.get(request)
                                           : network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
        qWarning("the agent API did not answer");
    const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject();
    reply->deleteLater();
    return data;
}

// The chat page in this process against a development server of its own. Unless a poll period is given,
// the history is read at the start only: whatever shows later came over the link.
struct ChatWindow
{
    explicit ChatWindow(std::chrono::milliseconds pollPeriod = std::chrono::hours(1), QStringList serverArguments = {})
        : serverArguments(serverArguments + QStringList{QStringLiteral("--agent-key"), kAgentKey})
    {
        server.emplace(this->serverArguments);
        base = server->waitForBase();
        if (base.isEmpty())
            return;
        Settings settings = Settings::compiledDefaults();
        settings.chatBaseUrl = base;
        ChatTiming timing;
        timing.pollPeriod = pollPeriod;
        timing.recoveryDelay = std::chrono::milliseconds(300);
        timing.socket.reconnectDelay = std::chrono::milliseconds(200);
        timing.socket.reconnectDelayMax = std::chrono::milliseconds(1000);
        page = std::make_unique<CustomerServicePage>(QStringLiteral("E2E-WINDOW"), QStringLiteral("13800138000"),
                                                     QStringLiteral("专业版"), QStringLiteral("shop.example.com"),
                                                     QStringLiteral("windows"), true, platform, settings, timing);
        page->resize(850, 620);
        page->show();
    }

    // Waits until the session is open and the link has joined it; its id, or "".
    QString waitForJoinedSession() { return waitForJoinedSessionAfter(0); }

    // The same for the link joining a session after `skip` earlier joins in the server's log.
    QString waitForJoinedSessionAfter(qsizetype skip)
    {
        if (!QTest::qWaitFor([&] { return joinedSessions().size() > skip; }, 30000))
            return QString();
        return joinedSessions().at(skip);
    }

    QStringList joinedSessions()
    {
        static const QRegularExpression joined(QStringLiteral("socket \\S+ \\(user \\d+\\) joined session (\\d+)"));
        QStringList ids;
        for (auto it = joined.globalMatch(server->log()); it.hasNext();)
            ids.append(it.next().captured(1));
        return ids;
    }

    // Stops the server and starts it again where the window knows it, without anything it knew.
    bool restartServer()
    {
        const quint16 port = QUrl(base).port();
        server.reset();
        server.emplace(serverArguments, port);
        return server->waitForBase() == base;
    }

    int historyReads() { return int(server->log().count(QStringLiteral("GET /api/message/history"))); }

    template <typename T>
    T *find(const QString &name) const
    {
        return page->findChild<T *>(name);
    }

    QStringList serverArguments;
    std::optional<DevServer> server;
    QString base;
    FakePlatform platform;
    std::unique_ptr<CustomerServicePage> page;
    QNetworkAccessManager network;
};

QString rowText(const MessageRow &row)
{
    QStringList pieces;
    for (int i = 0; i < row.pieceCount(); ++i)
        pieces.append(row.pieceText(i));
    return pieces.join(QLatin1Char('\n'));
}

} // namespace

class E2eChatTest : public QObject
{
    Q_OBJECT
private slots:
    void chatWindowTalksToTheServer();
    void recallShowsWhenPushed();
    void awayServiceStillTakesMessages();
    void lostConversationComesBack_data();
    void lostConversationComesBack();
    void longConversationKeepsItsPast_data();
    void longConversationKeepsItsPast();
};

void E2eChatTest::chatWindowTalksToTheServer()
{
    DevServer server({QStringLiteral("--agent-key"), kAgentKey});
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    env.insert(QStringLiteral("TORVANE_CHAT_URL"), base);
    env.insert(QStringLiteral("TORVANE_SHOP_URL"), base + QLatin1Char('/'));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TORVANE_EXECUTABLE),
              {QStringLiteral("--cs"), QStringLiteral("--device=E2E-DEVICE"), QStringLiteral("--phone=13800138000"),
               QStringLiteral("--software=专业版")});
    QVERIFY(app.waitForStarted());
    const auto stop = qScopeGuard([&app] {
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
    });

    // Registered, a session opened, and the link joined it.
    static const QRegularExpression joined(QStringLiteral("socket \\S+ \\(user (\\d+)\\) joined session (\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT(joined.match(server.log()).hasMatch(), 15000);
    const QString sessionId = joined.match(server.log()).captured(2);
    QVERIFY(server.log().contains(QStringLiteral("POST /api/user/register 200")));
    QVERIFY(server.log().contains(QStringLiteral("chat: session %1 opened").arg(sessionId)));

    QNetworkAccessManager network;
    const QJsonObject sessions = agentCall(network, base, "GET", QStringLiteral("/agent/api/sessions"));
    const QJsonObject user = sessions["sessions"].toArray().first()["user"].toObject();
    QCOMPARE(user["mac_address"].toString(), QStringLiteral("E2E-DEVICE"));
    QCOMPARE(user["software_name"].toString(), QStringLiteral("专业版"));
    QVERIFY(user["os_version"].toString().startsWith(QStringLiteral("Linux (")));

    // The agent's reply arrives over the link at once, long before the next poll.
    const QJsonObject sent = agentCall(network, base, "POST", QStringLiteral("/agent/api/sessions/%1/messages").arg(sessionId),
                                       {{"content", "您好，有什么可以帮您？"}, {"content_type", "text"}});
    const qint64 messageId = sent["message"]["id"].toInteger();
    QVERIFY(messageId > 0);
    QByteArray appOutput;
    QTRY_VERIFY_WITH_TIMEOUT((appOutput += app.readAll()).contains(
                                 QStringLiteral("客服推送消息 %1 (service)").arg(messageId).toUtf8()),
                             3000);

    // The history poll, every five seconds.
    static const QRegularExpression poll(QStringLiteral("^(\\S+) GET /api/message/history\\?session_id=%1&page=1&limit=50 200")
                                             .arg(sessionId),
                                         QRegularExpression::MultilineOption);
    QList<QDateTime> polls;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            polls.clear();
            for (auto it = poll.globalMatch(server.log()); it.hasNext();)
                polls.append(QDateTime::fromString(it.next().captured(1), Qt::ISODateWithMs));
            return polls.size() >= 3;   // the start-up's history and two ticks
        }(),
        15000);
    const qint64 gap = polls.at(1).msecsTo(polls.at(2));
    QVERIFY2(gap > 4000 && gap < 6500, qPrintable(QString::number(gap)));
    QCOMPARE(app.state(), QProcess::Running);
}

void E2eChatTest::recallShowsWhenPushed()
{
    ChatWindow chat;
    QVERIFY(!chat.base.isEmpty());
    const QString sessionId = chat.waitForJoinedSession();
    QVERIFY(!sessionId.isEmpty());
    auto *list = chat.find<MessageCanvas>("conversation");

    const QJsonObject sent = agentCall(chat.network, chat.base, "POST",
                                       QStringLiteral("/agent/api/sessions/%1/messages").arg(sessionId),
                                       {{"content", "这条发错了"}, {"content_type", "text"}});
    const qint64 messageId = sent["message"]["id"].toInteger();
    QVERIFY(messageId > 0);
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, 5000);

    agentCall(chat.network, chat.base, "POST", QStringLiteral("/agent/api/messages/%1/recall").arg(messageId));
    QTRY_COMPARE_WITH_TIMEOUT(list->row(0).kind(), message_rules::BubbleKind::Recalled, 5000);
    const MessageRow &row = list->row(0);
    QCOMPARE(row.pieceText(row.pieceCount() - 1), QStringLiteral("消息已撤回"));
    QCOMPARE(list->rowCount(), 1);
    // The start-up's history was the only one read: the link showed the recall.
    QCOMPARE(chat.historyReads(), 1);
}

void E2eChatTest::awayServiceStillTakesMessages()
{
    ChatWindow chat;
    QVERIFY(!chat.base.isEmpty());
    const QString sessionId = chat.waitForJoinedSession();
    QVERIFY(!sessionId.isEmpty());

    agentCall(chat.network, chat.base, "POST", QStringLiteral("/agent/api/online"), {{"online", false}});
    auto *statusIcon = chat.find<QLabel>("statusIcon");
    QTRY_COMPARE_WITH_TIMEOUT(statusIcon->text(), QString(chat_icons::kSchedule), 5000);
    QCOMPARE(chat.find<QLabel>("statusText")->text(), QStringLiteral("客服暂时离线，等待重新连接..."));
    QVERIFY(!chat.find<QWidget>("failureBanner")->isVisible());

    // The server keeps what the user writes while nobody is on duty: the input bar takes it.
    QVERIFY(chat.find<QWidget>("inputBar")->isVisible());
    auto *input = chat.find<QPlainTextEdit>("chatInput");
    QVERIFY(input->isEnabled());
    QTest::keyClicks(input, QStringLiteral("where is my order?"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(chat.find<MessageCanvas>("conversation")->rowCount(), 1, 5000);
    const QJsonArray stored = agentCall(chat.network, chat.base, "GET",
                                        QStringLiteral("/agent/api/sessions/%1/messages").arg(sessionId))["messages"]
                                  .toArray();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0]["content"].toString(), QStringLiteral("where is my order?"));
    QCOMPARE(stored[0]["sender_type"].toString(), QStringLiteral("user"));
}

void E2eChatTest::lostConversationComesBack_data()
{
    QTest::addColumn<QString>("loss");
    QTest::newRow("users and sessions forgotten (401)") << "forget";
    QTest::newRow("tokens expired") << "expire-tokens";
    QTest::newRow("link sent away (io server disconnect)") << "disconnect";
    QTest::newRow("session closed by the agent") << "close";
    QTest::newRow("server restarted") << "restart";
}

void E2eChatTest::lostConversationComesBack()
{
    QFETCH(QString, loss);
    ChatWindow chat(std::chrono::milliseconds(400));
    QVERIFY(!chat.base.isEmpty());
    const QString sessionId = chat.waitForJoinedSession();
    QVERIFY(!sessionId.isEmpty());
    auto *list = chat.find<MessageCanvas>("conversation");
    auto *status = chat.find<QLabel>("statusText");
    QCOMPARE(status->text(), QStringLiteral("客服为您服务中"));
    QStringList statuses;
    CustomerServicePageState &state = chat.page->state();
    QObject::connect(&state, &CustomerServicePageState::changed, &state, [&] {
        if (statuses.isEmpty() || statuses.last() != state.statusText())
            statuses.append(state.statusText());
    });

    agentCall(chat.network, chat.base, "POST", QStringLiteral("/agent/api/sessions/%1/messages").arg(sessionId),
              {{"content", "旧会话的回复"}, {"content_type", "text"}});
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 1, 5000);

    qsizetype joinsBefore = chat.joinedSessions().size();
    if (loss == QLatin1String("restart")) {
        QVERIFY(chat.restartServer());
        joinsBefore = 0;
    } else if (loss == QLatin1String("close")) {
        agentCall(chat.network, chat.base, "POST", QStringLiteral("/agent/api/sessions/%1/close").arg(sessionId));
    } else {
        QNetworkReply *reply = chat.network.post(QNetworkRequest(QUrl(chat.base + "/test/chat-state?action=" + loss)),
                                                 QByteArray());
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    // The strip says so, the start-up runs again, and the service is there again with a new session.
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QStringLiteral("连接已断开，正在重新连接…")), 20000);
    const QString newSession = chat.waitForJoinedSessionAfter(joinsBefore);
    QVERIFY(!newSession.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("客服为您服务中"), 20000);
    QCOMPARE(statuses.last(), QStringLiteral("客服为您服务中"));
    QVERIFY(chat.find<QWidget>("inputBar")->isVisible());

    // The old reply stays; the new session's reply follows it.
    agentCall(chat.network, chat.base, "POST", QStringLiteral("/agent/api/sessions/%1/messages").arg(newSession),
              {{"content", "新会话的回复"}, {"content_type", "text"}});
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 2, 5000);
    QVERIFY(rowText(list->row(0)).contains(QStringLiteral("旧会话的回复")));
    QVERIFY(rowText(list->row(1)).contains(QStringLiteral("新会话的回复")));
    // And polls do not take either away.
    const int reads = chat.historyReads();
    QTRY_VERIFY_WITH_TIMEOUT(chat.historyReads() >= reads + 2, 10000);
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(status->text(), QStringLiteral("客服为您服务中"));
}

void E2eChatTest::longConversationKeepsItsPast_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::newRow("history pages the newest") << QStringList();
    QTest::newRow("history pages the oldest") << QStringList{QStringLiteral("--history-oldest-first")};
}

// More messages than one history page holds: the polls must neither drop the oldest nor the newest.
void E2eChatTest::longConversationKeepsItsPast()
{
    QFETCH(QStringList, serverArguments);
    ChatWindow chat(std::chrono::milliseconds(300), serverArguments);
    QVERIFY(!chat.base.isEmpty());
    const QString sessionId = chat.waitForJoinedSession();
    QVERIFY(!sessionId.isEmpty());
    auto *list = chat.find<MessageCanvas>("conversation");

    constexpr int kMessages = 60;
    for (int i = 0; i < kMessages; ++i) {
        const QJsonObject sent = agentCall(chat.network, chat.base, "POST",
                                           QStringLiteral("/agent/api/sessions/%1/messages").arg(sessionId),
                                           {{"content", QStringLiteral("第%1条").arg(i)}, {"content_type", "text"}});
        QVERIFY(sent["message"]["id"].toInteger() > 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), kMessages, 10000);
    const int reads = chat.historyReads();
    QTRY_VERIFY_WITH_TIMEOUT(chat.historyReads() >= reads + 3, 10000);
    QCOMPARE(list->rowCount(), kMessages);
    QVERIFY(rowText(list->row(0)).contains(QStringLiteral("第0条")));
    QVERIFY(rowText(list->row(kMessages - 1)).contains(QStringLiteral("第%1条").arg(kMessages - 1)));
}

QTEST_MAIN(E2eChatTest)
#include "tst_e2e_chat.moc"
