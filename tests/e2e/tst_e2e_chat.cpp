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

// The chat page in this process against a development server of its own. The history is read at the
// start only: whatever shows later came over the link.
struct ChatWindow
{
    ChatWindow() : server({QStringLiteral("--agent-key"), kAgentKey})
    {
        base = server.waitForBase();
        if (base.isEmpty())
            return;
        Settings settings = Settings::compiledDefaults();
        settings.chatBaseUrl = base;
        ChatTiming timing;
        timing.pollPeriod = std::chrono::hours(1);
        page = std::make_unique<CustomerServicePage>(QStringLiteral("E2E-WINDOW"), QStringLiteral("13800138000"),
                                                     QStringLiteral("专业版"), QStringLiteral("shop.example.com"),
                                                     QStringLiteral("windows"), true, platform, settings, timing);
        page->resize(850, 620);
        page->show();
    }

    // Waits until the session is open and the link has joined it; its id, or "".
    QString waitForJoinedSession()
    {
        static const QRegularExpression joined(QStringLiteral("socket \\S+ \\(user \\d+\\) joined session (\\d+)"));
        if (!QTest::qWaitFor([&] { return joined.match(server.log()).hasMatch(); }, 15000))
            return QString();
        return joined.match(server.log()).captured(1);
    }

    int historyReads() { return int(server.log().count(QStringLiteral("GET /api/message/history"))); }

    template <typename T>
    T *find(const QString &name) const
    {
        return page->findChild<T *>(name);
    }

    DevServer server;
    QString base;
    FakePlatform platform;
    std::unique_ptr<CustomerServicePage> page;
    QNetworkAccessManager network;
};

} // namespace

class E2eChatTest : public QObject
{
    Q_OBJECT
private slots:
    void chatWindowTalksToTheServer();
    void recallShowsWhenPushed();
    void awayServiceStillTakesMessages();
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

QTEST_MAIN(E2eChatTest)
#include "tst_e2e_chat.moc"
