// The Socket.IO link against a real socket.io v4 server (tests/e2e/socketio_fixture.js), heartbeat set
// to 300 ms + 200 ms.
#include "core/socketio/socket_io_client.h"
#include "e2e/socketio_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Everything a client reported, in order.
struct Recorder
{
    // Has to be created before connectToServer, or early reports are missed. The lambdas keep this
    // object's address, so a Recorder must stay where it was made.
    explicit Recorder(SocketIoClient &client)
    {
        QObject::connect(&client, &SocketIoClient::connected, [this] { ++connected; });
        QObject::connect(&client, &SocketIoClient::reconnected, [this] { ++reconnected; });
        QObject::connect(&client, &SocketIoClient::disconnected, [this](const QString &reason) {
            disconnectReasons.append(reason);
        });
        QObject::connect(&client, &SocketIoClient::connectError, [this](const QJsonValue &data) {
            connectErrors.append(data);
        });
    }
    void record(SocketIoClient &client, const QString &event)
    {
        // The arguments are nested as one element, so the size of the list counts arrivals: an
        // event with argument x gives [[x]], one without arguments gives [[]], and one that never
        // came gives [].
        client.on(event, [this, event](const QJsonArray &args) { events[event].append(QJsonValue(args)); });
    }

    // Counts every successful connect, including those after a loss: one reconnection leaves
    // connected at 2 and reconnected at 1.
    int connected = 0;
    int reconnected = 0;
    QStringList disconnectReasons;
    QJsonArray connectErrors;
    QHash<QString, QJsonArray> events;   // each entry: the arguments of one arrival
};

} // namespace

// Each test starts a Socket.IO server of its own, connects a client with shortened delays and
// compares what a Recorder heard with what the server counted. Events such as kick, freeze,
// send-garbage and large ask the server to misbehave, so faults are set off over the link under
// test. What should happen is polled for with QTRY macros; what should not happen is given a fixed
// wait and then checked. Handlers are registered before connecting, so nothing the server sends
// first is lost.
class SocketIoClientTest : public QObject
{
    Q_OBJECT
private slots:
    void connectsWithAuthAndExchangesEvents();
    void heartbeatKeepsTheLinkUp();
    void refusedConnectIsFinal();
    void serverDisconnectIsFinal();
    void malformedFramesAreSkipped();
    void oversizedMessageDropsTheLink_data();
    void oversizedMessageDropsTheLink();
    void reconnectsToARestartedServer();
    void silentServerIsDeclaredDead();
    void closingLeavesNothingOpen();
};

void SocketIoClientTest::connectsWithAuthAndExchangesEvents()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    // The token mixes ASCII and Chinese, so an encoding mistake in the connect packet shows when
    // the server sends it back.
    const QJsonObject auth{{"token", "secret-令牌"}, {"type", "user"}};
    SocketIoClient client(base, auth, fastTiming());
    Recorder recorder(client);
    recorder.record(client, QStringLiteral("auth"));
    recorder.record(client, QStringLiteral("message-back"));

    client.connectToServer();
    // connectToServer returns before the link is up. An event emitted now is refused, not queued:
    // the exact comparison of message-back further down would show it if it were sent later.
    QVERIFY(!client.emitEvent(QStringLiteral("message"), QJsonValue("too early")));
    QTRY_VERIFY(client.isConnected());
    QCOMPARE(recorder.connected, 1);
    QTRY_COMPARE(recorder.events.value("auth"), (QJsonArray{QJsonArray{auth}}));

    // Quotes, a newline, Chinese text and a nested array must all survive being written and parsed
    // in both directions.
    const QJsonObject payload{{"session_id", 7}, {"content", "你好 \"quoted\"\n"}, {"list", QJsonArray{1, true}}};
    QVERIFY(client.emitEvent(QStringLiteral("message"), payload));
    QVERIFY(client.emitEvent(QStringLiteral("message")));
    // Two arrivals in the order sent: the first with the payload as its one argument, the second
    // with none.
    QTRY_COMPARE(recorder.events.value("message-back"), (QJsonArray{QJsonArray{payload}, QJsonArray{}}));
    QCOMPARE(recorder.reconnected, 0);
    QVERIFY(recorder.connectErrors.isEmpty());
    QVERIFY(recorder.disconnectReasons.isEmpty());
}

void SocketIoClientTest::heartbeatKeepsTheLinkUp()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, {}, fastTiming());
    Recorder recorder(client);
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    QTest::qWait(1800);   // six ping intervals, more than three times the server's patience
    QVERIFY(client.isConnected());
    QVERIFY(recorder.disconnectReasons.isEmpty());
    const QJsonObject stats = serverStats(base, &client);
    // Six would fit into the wait; asking for three leaves room for a slow machine.
    QVERIFY2(stats.value("heartbeats").toInt() >= 3, qPrintable(QString::number(stats.value("heartbeats").toInt())));
    // The question went over the client's own link, so it adds no connection. A second one would
    // mean that the link had dropped and been reopened unnoticed.
    QCOMPARE(stats.value("engineConnections").toInt(), 1);
}

void SocketIoClientTest::refusedConnectIsFinal()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    // The fixture turns this token away with the error unauthorized.
    SocketIoClient client(base, QJsonObject{{"token", "refuse"}}, fastTiming());
    Recorder recorder(client);
    client.connectToServer();

    QTRY_COMPARE(recorder.connectErrors.size(), 1);
    QCOMPARE(recorder.connectErrors.first().toObject().value("message").toString(), QStringLiteral("unauthorized"));
    QTest::qWait(1000);   // many reconnection delays
    QCOMPARE(recorder.connectErrors.size(), 1);
    QCOMPARE(recorder.connected, 0);
    // Inactive means that the client has given up. While it is still trying to reconnect it is
    // active though not connected, as reconnectsToARestartedServer shows.
    QVERIFY(!client.isActive());
    // Asked without a client, since this one has no link; serverStats then opens a connection of
    // its own, which both counts below include. A single retry would have made the first count 3.
    const QJsonObject stats = serverStats(base);
    QCOMPARE(stats.value("engineConnections").toInt(), 2);   // the refused one and the asking one
    QCOMPARE(stats.value("openConnections").toInt(), 1);     // the refused client closed its socket
}

void SocketIoClientTest::serverDisconnectIsFinal()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, {}, fastTiming());
    Recorder recorder(client);
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    QVERIFY(client.emitEvent(QStringLiteral("kick")));
    // The reason separates a disconnect ordered by the server, after which the client stays away,
    // from a lost link, after which it tries again.
    QTRY_COMPARE(recorder.disconnectReasons, QStringList{QStringLiteral("io server disconnect")});
    QVERIFY(!client.isConnected());
    // Time enough for several reconnection attempts, had any been planned.
    QTest::qWait(1000);
    QCOMPARE(recorder.connected, 1);
    QVERIFY(!client.isActive());
    QCOMPARE(recorder.disconnectReasons.size(), 1);

    // Told to, it connects again.
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());
}

void SocketIoClientTest::malformedFramesAreSkipped()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, {}, fastTiming());
    Recorder recorder(client);
    recorder.record(client, QStringLiteral("message-back"));
    recorder.record(client, QStringLiteral("garbage-sent"));
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    QVERIFY(client.emitEvent(QStringLiteral("send-garbage")));
    // Waiting for this event first gives the next check its meaning: message-back is judged empty
    // only once the fixture has answered send-garbage.
    QTRY_COMPARE(recorder.events.value("garbage-sent").size(), 1);
    QVERIFY2(recorder.events.value("message-back").isEmpty(),
             QJsonDocument(recorder.events.value("message-back")).toJson().constData());
    // A valid message after the bad frames must still pass, and be the only one recorded.
    QVERIFY(client.emitEvent(QStringLiteral("message"), QJsonValue("still here")));
    QTRY_COMPARE(recorder.events.value("message-back"), (QJsonArray{QJsonArray{"still here"}}));
    QVERIFY(client.isConnected());
    QVERIFY(recorder.disconnectReasons.isEmpty());
}

void SocketIoClientTest::oversizedMessageDropsTheLink_data()
{
    QTest::addColumn<qint64>("length");   // of the text in the answer; 42["large","…"] adds 14 bytes
    QTest::addColumn<bool>("taken");

    // The limit applies to the whole frame, not just the text. A text of cap - 14 makes a frame of
    // exactly cap bytes, which is taken; cap - 13 makes cap + 1, which is refused.
    const qint64 cap = qint64(SocketIoClient::kMaxIncomingBytes);
    QTest::newRow("at the cap") << cap - 14 << true;
    QTest::newRow("one byte over the cap") << cap - 13 << false;
}

void SocketIoClientTest::oversizedMessageDropsTheLink()
{
    QFETCH(qint64, length);
    QFETCH(bool, taken);

    // A message this large takes the server and the client seconds on a loaded machine, during which no
    // ping can pass: the fixture's 500 ms heartbeat would end the link first, so this one keeps the
    // server's default heartbeat.
    SocketIoFixture fixture(0, {"--ping-interval", "25000", "--ping-timeout", "20000"});
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, {}, fastTiming());
    Recorder recorder(client);
    recorder.record(client, QStringLiteral("large"));
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    // Only the wanted length is sent; the large frame is the server's answer, so it is the
    // incoming limit that is tested.
    QVERIFY(client.emitEvent(QStringLiteral("large"), QJsonValue(length)));
    if (taken) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.value("large").size(), 1, 20000);
        // The full length must arrive: a message at the limit is not cut short.
        QCOMPARE(recorder.events.value("large").first().toArray().first().toString().size(), length);
        QVERIFY(recorder.disconnectReasons.isEmpty());
        return;
    }
    // Refused like a broken link, then connected again; the message itself never reaches a handler.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.disconnectReasons.size(), 1, 20000);
    // Accepts transport close as well as transport error, as either can be reported when the link
    // breaks.
    QVERIFY2(recorder.disconnectReasons.first().startsWith(QLatin1String("transport ")),
             qPrintable(recorder.disconnectReasons.first()));
    // Unlike a disconnect ordered by the server, this one is followed by a new connection without
    // being asked.
    QTRY_COMPARE(recorder.reconnected, 1);
    QVERIFY(recorder.events.value("large").isEmpty());
}

void SocketIoClientTest::reconnectsToARestartedServer()
{
    auto first = std::make_unique<SocketIoFixture>();
    const QUrl base = first->waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, QJsonObject{{"token", "t"}}, fastTiming());
    Recorder recorder(client);
    recorder.record(client, QStringLiteral("auth"));
    recorder.record(client, QStringLiteral("message-back"));
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    // Destroying the fixture ends its server, so the client loses the link without a goodbye.
    first.reset();
    QTRY_COMPARE(recorder.disconnectReasons.size(), 1);
    QVERIFY(!client.isConnected());
    QTest::qWait(600);   // attempts fail while nobody listens
    // Still trying, in contrast to the refused and kicked clients, which become inactive.
    QVERIFY(client.isActive());
    QCOMPARE(recorder.reconnected, 0);

    // The client knows only the old address, so the new server must take the same port.
    SocketIoFixture second(quint16(base.port()));
    QCOMPARE(second.waitForBase(), base);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reconnected, 1, 5000);
    QCOMPARE(recorder.connected, 2);
    QTRY_COMPARE(recorder.events.value("auth").size(), 2);   // the auth payload went with the new connect
    QVERIFY(client.emitEvent(QStringLiteral("message"), QJsonValue("after restart")));
    QTRY_COMPARE(recorder.events.value("message-back"), (QJsonArray{QJsonArray{"after restart"}}));
    // The attempts that failed while no server was there reported no further disconnects: one loss
    // gives one report.
    QCOMPARE(recorder.disconnectReasons.size(), 1);
}

void SocketIoClientTest::silentServerIsDeclaredDead()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient client(base, {}, fastTiming());
    Recorder recorder(client);
    QElapsedTimer sinceLastFrame;
    // The timer starts at the last event before the silence, so the time is measured as the client
    // sees it and leaves out the trip of the freeze request.
    client.on(QStringLiteral("frozen"), [&](const QJsonArray &) { sinceLastFrame.start(); });
    client.connectToServer();
    QTRY_VERIFY(client.isConnected());

    QVERIFY(client.emitEvent(QStringLiteral("freeze")));
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.disconnectReasons.isEmpty(), 3000);
    // Read straight after the wait, so that the checks below do not add to it.
    const qint64 elapsed = sinceLastFrame.elapsed();
    QVERIFY(sinceLastFrame.isValid());
    QCOMPARE(recorder.disconnectReasons, QStringList{QStringLiteral("ping timeout")});
    // pingInterval + pingTimeout is 500 ms: neither earlier (a late ping is not a dead link) nor much later.
    QVERIFY2(elapsed >= 450 && elapsed < 1200, qPrintable(QString::number(elapsed)));
    // A ping timeout counts as a lost link, not as a final end, so the client comes back by
    // itself.
    QTRY_COMPARE(recorder.reconnected, 1);
}

// Covers both ways of ending a client: one is told to disconnect and lives on, the other is
// destroyed while connected.
void SocketIoClientTest::closingLeavesNothingOpen()
{
    SocketIoFixture fixture;
    const QUrl base = fixture.waitForBase();
    QVERIFY(base.isValid());
    SocketIoClient closed(base, {}, fastTiming());
    Recorder recorder(closed);
    auto destroyed = std::make_unique<SocketIoClient>(base, QJsonObject{}, fastTiming());
    closed.connectToServer();
    destroyed->connectToServer();
    QTRY_VERIFY(closed.isConnected() && destroyed->isConnected());

    closed.disconnectFromServer();
    // Compared without polling: the signal must have been delivered by the time
    // disconnectFromServer returns.
    QCOMPARE(recorder.disconnectReasons, QStringList{QStringLiteral("io client disconnect")});
    QVERIFY(!closed.isActive());
    QVERIFY(!closed.emitEvent(QStringLiteral("message")));
    // Nothing was told to disconnect here; the destructor alone must close the socket.
    destroyed.reset();

    // Polled because the server learns of the closed sockets a little later.
    QTRY_COMPARE(serverStats(base).value("openConnections").toInt(), 1);   // the asking client alone
    // Leaves time for a reconnection attempt, which must not come after a deliberate close.
    QTest::qWait(500);
    QCOMPARE(recorder.connected, 1);
    QVERIFY(!closed.isActive());
}

QTEST_GUILESS_MAIN(SocketIoClientTest)
#include "tst_socket_io_client.moc"
