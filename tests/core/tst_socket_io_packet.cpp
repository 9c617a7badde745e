/*
 * Checks the text frames of a Socket.IO client in both directions, and two calculations beside
 * them: the wait before a reconnect and the WebSocket address. SocketIoPacket::parse reads frames
 * given as text, and what socket_io_frame writes goes through the same parser, so writer and
 * reader are held to each other. The first digit of a frame is the Engine.IO type; after a 4, a
 * message, comes the Socket.IO type, then an optional namespace, an optional ack id and JSON data.
 * A frame that breaks this form becomes Kind::Unknown, and the tests look no further into it.
 */
#include "core/socketio/socket_io_client.h"
#include "core/socketio/socket_io_packet.h"

#include <QJsonDocument>
#include <QTest>

using Kind = SocketIoPacket::Kind;
using std::chrono::milliseconds;

namespace {

// The payload of a packet as compact JSON text: data for connects, the arguments for events and acks,
// the probe for pings; "" when there is none.
QString payloadText(const SocketIoPacket &packet)
{
    switch (packet.kind) {
    case Kind::Connect:
    case Kind::ConnectError:
        // QJsonArray stores an undefined value as null, so without this check a bare connect would
        // show up as the text null.
        if (packet.data.isUndefined())
            return QString();
        // QJsonDocument takes only an array or an object at its top, while an error reason can be
        // bare text. So the value is wrapped in an array and the brackets are cut off again: ["not
        // allowed"] becomes "not allowed", quotes included.
        return QString::fromUtf8(QJsonDocument(QJsonArray{packet.data}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    case Kind::Event:
    case Kind::Ack:
        return QString::fromUtf8(QJsonDocument(packet.args).toJson(QJsonDocument::Compact));
    case Kind::Ping:
        return packet.probe;
    default:
        return QString();
    }
}

} // namespace

class SocketIoPacketTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void openPacket_data();
    void openPacket();
    void framesReadBack_data();
    void framesReadBack();
    void connectFrame();
    void reconnectDelay_data();
    void reconnectDelay();
    void endpoint_data();
    void endpoint();
};

void SocketIoPacketTest::parse_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("nsp");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<qint64>("ackId");   // -1: none

    const QString root = QStringLiteral("/");
    QTest::newRow("ping") << "2" << Kind::Ping << root << "" << "" << -1LL;
    QTest::newRow("ping with probe") << "2probe" << Kind::Ping << root << "" << "probe" << -1LL;
    QTest::newRow("pong") << "3" << Kind::Pong << root << "" << "" << -1LL;
    QTest::newRow("engine close") << "1" << Kind::Close << root << "" << "" << -1LL;
    QTest::newRow("noop") << "6" << Kind::Noop << root << "" << "" << -1LL;
    QTest::newRow("connect reply") << R"(40{"sid":"xyz"})" << Kind::Connect << root << "" << R"({"sid":"xyz"})" << -1LL;
    QTest::newRow("bare connect") << "40" << Kind::Connect << root << "" << "" << -1LL;
    // QJsonObject keeps its keys sorted, so data comes before message in the expected text, though
    // the frame has them the other way round.
    QTest::newRow("connect error") << R"(44{"message":"unauthorized","data":{"code":1}})" << Kind::ConnectError
                                   << root << "" << R"({"data":{"code":1},"message":"unauthorized"})" << -1LL;
    QTest::newRow("connect error as text") << R"(44"not allowed")" << Kind::ConnectError << root << ""
                                           << R"("not allowed")" << -1LL;
    // The first element of the array is the event's name; the payload is what follows it.
    QTest::newRow("event") << R"(42["message-back",{"a":[1,null]},"客服"])" << Kind::Event << root
                           << "message-back" << R"([{"a":[1,null]},"客服"])" << -1LL;
    QTest::newRow("event without arguments") << R"(42["online"])" << Kind::Event << root << "online" << "[]" << -1LL;
    // 4 is a message, 2 an event, and the digits up to the bracket are the ack id, here 12.
    QTest::newRow("event asking an ack") << R"(4212["ask",1])" << Kind::Event << root << "ask" << "[1]" << 12LL;
    QTest::newRow("event of another namespace") << R"(42/admin,["x",1])" << Kind::Event << "/admin" << "x" << "[1]"
                                                << -1LL;
    // The namespace ends at the comma, and the ack id stands between the comma and the data.
    QTest::newRow("namespace and ack") << R"(42/admin,3["x"])" << Kind::Event << "/admin" << "x" << "[]" << 3LL;
    QTest::newRow("server disconnect") << "41" << Kind::Disconnect << root << "" << "" << -1LL;
    QTest::newRow("disconnect of another namespace") << "41/admin," << Kind::Disconnect << "/admin" << "" << ""
                                                     << -1LL;
    // The last digit before the bracket is the id being answered. An ack has no name, so the whole
    // array is its payload.
    QTest::newRow("ack") << "431[true]" << Kind::Ack << root << "" << "[true]" << 1LL;

    // The test stops after comparing the kind of an Unknown packet, so the remaining columns are
    // there only because a row has to fill them all.
    const auto garbage = [&](const char *row, const QString &frame) {
        QTest::newRow(row) << frame << Kind::Unknown << root << "" << "" << -1LL;
    };
    garbage("empty", "");
    garbage("not a packet type", "x");
    garbage("unknown engine type", "9");
    // Engine.IO does know type 5, but the endpoint asks for the websocket transport from the
    // start, and the parser does not take an upgrade.
    garbage("upgrade", "5");
    garbage("empty message", "4");
    garbage("event without data", "42");
    garbage("cut event", "42[");
    garbage("cut event with a name", R"(42["message-back","x")");
    garbage("event name not text", "42[1,2]");
    garbage("event name missing", "42[]");
    garbage("event data an object", R"(42{"a":1})");
    garbage("text after the data", R"(42["a"]x)");
    garbage("two values", R"(42["a"],["b"])");
    garbage("connect data not an object", R"(40"str")");
    // A reason may be an object or text, as in the rows further up; a number or a boolean is
    // refused.
    garbage("connect error reason a number", "44-0");
    garbage("connect error reason true", "44true");
    // Written back, the number would read as the ack id: no sender puts blanks before its data.
    garbage("number behind a blank", "44\n30");
    garbage("number behind an ack id and a blank", "4432041\n30");
    garbage("event behind a blank", R"(42 ["a"])");
    // The digits 12 are read as an ack id, which leaves .5, and that is not JSON.
    garbage("number without its leading digit", "4412.5");
    // Socket.IO type 5 announces binary attachments that follow in frames of their own, which the
    // parser does not support.
    garbage("binary event", R"(451-["x",{"_placeholder":true,"num":0}])");
    garbage("unknown socket type", "47");
    garbage("ack without id", "43[1]");
    // These 19 digits would still fit a qint64, which ends near 9.2e18, so the parser's limit is
    // tighter than that of the type.
    garbage("ack id too long", R"(421234567890123456789["a"])");
}

void SocketIoPacketTest::parse()
{
    QFETCH(QString, frame);
    QFETCH(Kind, kind);
    QFETCH(QString, nsp);
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QFETCH(qint64, ackId);

    const SocketIoPacket packet = SocketIoPacket::parse(frame);
    QCOMPARE(packet.kind, kind);
    if (kind == Kind::Unknown)
        return;
    QCOMPARE(packet.nsp, nsp);
    QCOMPARE(packet.eventName, name);
    QCOMPARE(payloadText(packet), payload);
    // An ack id is made of digits alone and cannot be negative, so -1 is free to stand for none.
    QCOMPARE(packet.ackId.value_or(-1), ackId);
}

void SocketIoPacketTest::openPacket_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("sid");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<qint64>("maxPayload");

    QTest::newRow("server's open")
        << R"(0{"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000000})"
        << true << "lv_VI97HAXpY6yYWAAAC" << 300 << 200 << 1000000LL;
    // A missing maxPayload reads as 0.
    QTest::newRow("no payload limit") << R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})" << true << "a"
                                      << 25000 << 20000 << 0LL;
    // Without a session id the whole packet is refused, whereas a bad heartbeat, further down, is
    // replaced or clamped and the packet still counts as open.
    QTest::newRow("no sid") << R"(0{"pingInterval":300,"pingTimeout":200})" << false << "" << 0 << 0 << 0LL;
    QTest::newRow("empty sid") << R"(0{"sid":"","pingInterval":300,"pingTimeout":200})" << false << "" << 0 << 0
                               << 0LL;
    QTest::newRow("cut") << R"(0{"sid":"a","pingInt)" << false << "" << 0 << 0 << 0LL;
    QTest::newRow("empty") << "0" << false << "" << 0 << 0 << 0LL;

    // Whatever the heartbeat says, the timers get 100 ms to 5 min each, the protocol's defaults when it
    // names no number.
    const auto heartbeat = [](const char *row, const char *interval, const char *timeout, int expectedInterval,
                              int expectedTimeout) {
        // Both values are pasted in as raw JSON, so a row can give a number, quoted text, null or
        // an object. The two-argument arg fills both places in one pass.
        QTest::newRow(row) << QStringLiteral(R"(0{"sid":"a","pingInterval":%1,"pingTimeout":%2})")
                                  .arg(QLatin1String(interval), QLatin1String(timeout))
                           << true << "a" << expectedInterval << expectedTimeout << 0LL;
    };
    heartbeat("at the floor", "100", "100", 100, 100);
    heartbeat("at the ceiling", "300000", "300000", 300000, 300000);
    heartbeat("zero", "0", "0", 100, 100);
    heartbeat("negative", "-5000", "-1", 100, 100);
    heartbeat("below the floor", "1", "99.9", 100, 100);
    heartbeat("above the ceiling", "300001", "86400000", 300000, 300000);
    // 4294967396 is 2^32 + 100: cut to 32 bits it would read as 100 and pass for a proper
    // interval. 9007199254740993 is 2^53 + 1, which a double cannot hold exactly.
    heartbeat("beyond 32 bits", "4294967396", "9007199254740993", 300000, 300000);
    // Each alone fits an int, the sum the heartbeat timer waits for does not.
    heartbeat("sum beyond an int", "3", "2999999900", 100, 300000);
    // 9e18 fits a signed 64-bit integer but twice that does not, so each value has to be clamped
    // before the two are added.
    heartbeat("sum beyond 64 bits", "9e18", "9e18", 300000, 300000);
    // Converting a double that is out of range to an integer is undefined in C++, so the limits
    // have to be applied while the value is still a double.
    heartbeat("beyond 64 bits", "1e300", "-1e300", 300000, 100);
    // Fractions are cut off, not rounded: 250.9 gives 250.
    heartbeat("fraction", "250.9", "200.5", 250, 200);
    // A number in quotes is not converted: "300" leads to the default of 25000, not to 300.
    heartbeat("text", R"("300")", R"("fast")", 25000, 20000);
    heartbeat("null", "null", "true", 25000, 20000);
    heartbeat("objects", "{}", "[]", 25000, 20000);
    QTest::newRow("heartbeat missing") << R"(0{"sid":"a"})" << true << "a" << 25000 << 20000 << 0LL;
}

void SocketIoPacketTest::openPacket()
{
    QFETCH(QString, frame);
    QFETCH(bool, valid);
    QFETCH(int, interval);
    QFETCH(int, timeout);
    const SocketIoPacket packet = SocketIoPacket::parse(frame);
    QCOMPARE(packet.kind, valid ? Kind::Open : Kind::Unknown);
    if (!valid)
        return;
    QTEST(packet.handshake.sid, "sid");
    QCOMPARE(packet.handshake.pingInterval, milliseconds(interval));
    QCOMPARE(packet.handshake.pingTimeout, milliseconds(timeout));
    QTEST(packet.handshake.maxPayload, "maxPayload");
}

void SocketIoPacketTest::framesReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("payload");
    QTest::newRow("join session") << "join_session" << QJsonValue(QJsonObject{{"session_id", 7}});
    // The content holds a quote, a backslash and the characters ],[ so a reader that looked for
    // brackets instead of parsing the JSON would split it wrongly.
    QTest::newRow("text that needs escaping")
        << "send_message"
        << QJsonValue(QJsonObject{{"content", "引号\"和\\反斜杠\n换行],["}, {"content_type", "text"}});
    // An undefined payload means no argument at all. This ping is an event name and has nothing to
    // do with the Engine.IO ping packet.
    QTest::newRow("name alone") << "ping" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("scalar") << "count" << QJsonValue(3);
}

// What the client sends is what a server that speaks the protocol reads back.
void SocketIoPacketTest::framesReadBack()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, payload);
    const QString frame = socket_io_frame::event(name, payload);
    QVERIFY(frame.startsWith(QLatin1String("42[")));
    const SocketIoPacket packet = SocketIoPacket::parse(frame);
    QCOMPARE(packet.kind, Kind::Event);
    QCOMPARE(packet.eventName, name);
    // QJsonArray{payload} would hold a null for an undefined payload, so that case is compared
    // with an array of no elements.
    QCOMPARE(packet.args, payload.isUndefined() ? QJsonArray() : QJsonArray{payload});
}

void SocketIoPacketTest::connectFrame()
{
    // Without data the frame ends after its two type digits; no {} is added.
    QCOMPARE(socket_io_frame::connect({}), QStringLiteral("40"));
    const QString frame = socket_io_frame::connect(QJsonObject{{"token", "t\"ok"}, {"type", "user"}});
    QVERIFY(frame.startsWith(QLatin1String("40{")));
    const SocketIoPacket packet = SocketIoPacket::parse(frame);
    QCOMPARE(packet.kind, Kind::Connect);
    QCOMPARE(packet.data, QJsonValue(QJsonObject{{"token", "t\"ok"}, {"type", "user"}}));
    // The pong sends back the text that came with the ping.
    QCOMPARE(socket_io_frame::pong(QStringLiteral("probe")), QStringLiteral("3probe"));
}

// The wait starts at 2000 ms and doubles with each attempt up to 10000. Then random, from 0 to 1,
// moves it across a band of randomization to either side: 2000 with 0.5 runs from 1000 to 3000.
void SocketIoPacketTest::reconnectDelay_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("random");
    QTest::addColumn<double>("randomization");
    QTest::addColumn<int>("expected");

    QTest::newRow("first, middle of the range") << 0 << 0.5 << 0.5 << 2000;
    QTest::newRow("second doubles") << 1 << 0.5 << 0.5 << 4000;
    QTest::newRow("third doubles") << 2 << 0.5 << 0.5 << 8000;
    QTest::newRow("fourth stops at the maximum") << 3 << 0.5 << 0.5 << 10000;
    // Doubling an integer 1000 times would overflow, so growth has to end at the maximum however
    // high the attempt number is.
    QTest::newRow("many attempts stay at the maximum") << 1000 << 0.5 << 0.5 << 10000;
    QTest::newRow("first, low end") << 0 << 0.0 << 0.5 << 1000;
    QTest::newRow("first, high end") << 0 << 1.0 << 0.5 << 3000;
    // 8000 times 1.5 is 12000, so the maximum applies once more after the spreading.
    QTest::newRow("third, high end capped") << 2 << 1.0 << 0.5 << 10000;
    // Attempt 5 would be 64000; it is held to 10000 first and then halved to 5000. With the
    // maximum applied only at the end, 32000 would become 10000 and the low end would be lost.
    QTest::newRow("at the maximum, low end") << 5 << 0.0 << 0.5 << 5000;
    QTest::newRow("no randomization") << 0 << 0.0 << 0.0 << 2000;
}

void SocketIoPacketTest::reconnectDelay()
{
    QFETCH(int, attempt);
    QFETCH(double, random);
    QFETCH(double, randomization);
    QFETCH(int, expected);
    // The first delay and the maximum are left at the struct's defaults, so the expected numbers
    // change with them.
    SocketIoTiming timing;
    timing.randomization = randomization;
    QCOMPARE(socketIoReconnectDelay(attempt, timing, random), milliseconds(expected));
}

void SocketIoPacketTest::endpoint_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("http") << "http://127.0.0.1:8700" << "ws://127.0.0.1:8700/socket.io/?EIO=4&transport=websocket";
    QTest::newRow("https with slash") << "https://chat.example.com/"
                                      << "wss://chat.example.com/socket.io/?EIO=4&transport=websocket";
    // Scheme, host and port are taken from the base, with http turned into ws and https into wss.
    // Path, query and fragment are replaced, so a token in the base address does not reach the
    // socket address.
    QTest::newRow("query and path dropped") << "http://chat.example.com/x?token=a#f"
                                            << "ws://chat.example.com/socket.io/?EIO=4&transport=websocket";
}

void SocketIoPacketTest::endpoint()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(SocketIoClient::endpointFor(QUrl(base)).toString(), expected);
}

QTEST_GUILESS_MAIN(SocketIoPacketTest)
#include "tst_socket_io_packet.moc"
