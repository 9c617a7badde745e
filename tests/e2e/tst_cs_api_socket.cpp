// The chat server client's real-time link against a real socket.io v4 server (socketio_fixture.js):
// auth, joining the session, the three pushed events with well- and ill-formed payloads, reconnection.
#include "core/async_test_support.h"
#include "core/chat/cs_api_service.h"
#include "core/net/request_scope.h"
#include "e2e/socketio_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// A service that has registered as `device` and opened a session, with recorders on its callbacks.
struct LinkedService
{
    LinkedService(const QUrl &base, const QString &device = QStringLiteral("DEV"))
        : api(requests, base.toString(), CsApiService::kRequestTimeout, fastTiming())
    {
        ready = async_test::complete(api.registerUser(device, "", "", "", "", "")).value_or(false)
                && !async_test::complete(api.createSession()).value_or(QStringLiteral("no answer")).has_value();
        api.onNewMessage = [this](const CsMessage &m) { newMessages.append(m.id()); };
        api.onMessageRecalled = [this](qint64 id) { recalled.append(id); };
        api.onOnlineStatus = [this](bool online) { onlineReports.append(online); };
    }

    // Opens the link and waits until it is connected.
    bool linkUp()
    {
        api.connectSocket();
        return QTest::qWaitFor([this] { return api.isConnected(); }, 5000);
    }

    RequestScope requests;
    CsApiService api;
    bool ready = false;
    QList<qint64> newMessages;
    QList<qint64> recalled;
    QList<bool> onlineReports;
};

// A second client of the fixture through which a test makes the server act.
struct Operator
{
    explicit Operator(const QUrl &base) : client(base, QJsonObject{{"token", "operator"}}, fastTiming())
    {
        client.on("received", [this](const QJsonArray &args) {
            received = args.first().toArray();
            answered = true;
        });
        client.connectToServer();
    }
    bool connected() { return QTest::qWaitFor([this] { return client.isConnected(); }, 5000); }
    bool push(const QString &event, const QJsonArray &args)
    {
        return client.emitEvent("push", QJsonObject{{"event", event}, {"args", args}});
    }
    // What the server was sent on the chat events so far; waits for the answer.
    QJsonArray ask()
    {
        answered = false;
        received = {};
        client.emitEvent("received");
        if (!QTest::qWaitFor([this] { return answered; }, 5000))
            qWarning("the fixture did not answer \"received\"");
        return received;
    }

    SocketIoClient client;
    QJsonArray received;
    bool answered = false;
};

} // namespace

class CsApiSocketTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void joinsWithTheTokenOnEveryConnection();
    void pushedEvents();
    void sendGoesOverBothChannels();
    void refusedTokenMakesNoLoop();
    void noTokenNoLink();

private:
    std::unique_ptr<SocketIoFixture> _fixture;
    QUrl _base;
};

void CsApiSocketTest::initTestCase()
{
    _fixture = std::make_unique<SocketIoFixture>();
    _base = _fixture->waitForBase();
    QVERIFY(_base.isValid());
}

void CsApiSocketTest::joinsWithTheTokenOnEveryConnection()
{
    LinkedService service(_base);
    QVERIFY(service.ready);
    QVERIFY(service.linkUp());
    Operator op(_base);
    QVERIFY(op.connected());
    QTRY_COMPARE(op.ask().size(), 1);
    const QJsonObject join = op.received.first().toObject();
    QCOMPARE(join["event"].toString(), QStringLiteral("join_session"));
    QCOMPARE(join["payload"].toObject(), (QJsonObject{{"session_id", 42}}));
    QCOMPARE(join["auth"].toObject(), (QJsonObject{{"token", "fixture-token"}, {"type", "user"}}));

    // A connection lost under it comes back by itself and joins the session again.
    op.client.emitEvent("drop-others");
    QTRY_VERIFY(!service.api.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(service.api.isConnected(), 5000);
    QTRY_VERIFY(op.ask().size() >= 2);
    QCOMPARE(op.received.last().toObject()["event"].toString(), QStringLiteral("join_session"));

    service.api.disconnectSocket();
    QVERIFY(!service.api.isConnected());
    QVERIFY(!service.api.hasSocket());
}

void CsApiSocketTest::pushedEvents()
{
    LinkedService service(_base);
    QVERIFY(service.ready);
    QVERIFY(service.linkUp());
    Operator op(_base);
    QVERIFY(op.connected());

    // Each entry: the event's arguments as the server sends them. Ill-formed ones are ignored.
    const QList<std::pair<QString, QJsonArray>> pushes{
        {"new_message", {QJsonObject{{"id", 5}, {"sender_type", "service"}}}},
        {"new_message", {"not an object"}},
        {"new_message", {}},
        {"message_recalled", {QJsonObject{{"message_id", 5}}}},
        {"message_recalled", {QJsonObject{{"message_id", QJsonValue::Null}}}},
        {"message_recalled", {QJsonObject{}}},
        {"message_recalled", {5}},
        {"online_status", {QJsonObject{{"online", false}}}},
        {"online_status", {QJsonObject{{"online", 0}}}},
        {"online_status", {QJsonObject{{"online", "false"}}}},
        {"online_status", {QJsonObject{{"online", 1}}}},
        {"online_status", {QJsonObject{}}},
        {"online_status", {QJsonObject{{"online", QJsonValue::Null}}}},
        {"online_status", {QJsonObject{{"online", true}}}},
        {"unknown_event", {QJsonObject{{"id", 9}}}},
        {"new_message", {QJsonObject{{"id", 6}}, "extra argument"}},
    };
    for (const auto &[event, args] : pushes)
        QVERIFY(op.push(event, args));
    QTRY_COMPARE(service.newMessages, (QList<qint64>{5, 6}));
    QCOMPARE(service.recalled, QList<qint64>{5});
    QCOMPARE(service.onlineReports, (QList<bool>{false, false, false, false, true}));
    QVERIFY(service.api.isConnected());
}

void CsApiSocketTest::sendGoesOverBothChannels()
{
    LinkedService service(_base);
    QVERIFY(service.ready);
    const auto offline = async_test::complete(service.api.sendMessage("before the link"));
    QVERIFY(offline && *offline);
    QVERIFY(service.linkUp());
    const auto sent = async_test::complete(service.api.sendMessage("在吗"));
    QVERIFY(sent && *sent);
    QCOMPARE((*sent)->content(), QStringLiteral("在吗"));

    Operator op(_base);
    QVERIFY(op.connected());
    QJsonArray sends;
    QTRY_VERIFY([&] {
        sends = {};
        for (const QJsonValue &entry : op.ask()) {
            if (entry["event"] == "send_message" && entry["auth"]["token"] == "fixture-token")
                sends.append(entry["payload"]);
        }
        return !sends.isEmpty();
    }());
    // Only the text sent while connected went over the link.
    QCOMPARE(sends.size(), 1);
    QCOMPARE(sends.first().toObject(),
             (QJsonObject{{"session_id", 42}, {"content", "在吗"}, {"content_type", "text"}}));
}

void CsApiSocketTest::refusedTokenMakesNoLoop()
{
    LinkedService service(_base, QStringLiteral("refuse"));
    QVERIFY(service.ready);
    QCOMPARE(service.api.token(), QStringLiteral("refuse"));
    const QJsonObject before = serverStats(_base);
    service.api.connectSocket();
    QTest::qWait(1500);   // several reconnection delays of the fast timing
    QVERIFY(!service.api.isConnected());
    const QJsonObject after = serverStats(_base);
    // One attempt of the service, one of each stats probe.
    QCOMPARE(after["engineConnections"].toInt() - before["engineConnections"].toInt(), 2);
}

void CsApiSocketTest::noTokenNoLink()
{
    RequestScope requests;
    CsApiService api(requests, _base.toString());
    api.connectSocket();
    QVERIFY(!api.hasSocket());
    QVERIFY(!api.isConnected());
}

QTEST_GUILESS_MAIN(CsApiSocketTest)
#include "tst_cs_api_socket.moc"
