/*
 * Drives ShopClient against a fake HTTP server and checks both directions: the exact bytes a call
 * puts on the wire, and how an answer, a failure, a time limit or an oversized body turns into a
 * ShopReply. A test scripts the server first, with a queued reply or a handler, then builds a
 * client on the server's address and runs the call's coroutine through complete or start. Tables
 * name a call by number, and send turns that number into a client method, so one test body can
 * serve many calls. The JSON test at the end needs no server and works on a reply filled in by
 * hand.
 */
#include "core/async_test_support.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"
#include "core/shop/shop_client.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

#include <QCoro/QCoroTask>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Tables carry these as plain int. ListByPhone has no case of its own in send and is reached
// through the default branch.
enum Call { Catalogue, Create, Probe, Query, Bind, ListByDevice, ListByPhone };

// QStringList::value gives a null string for an index past the end, so a row lists only the
// arguments its call uses. A time that is not a number would become 0 through toLongLong. There is
// no co_await here: this is a plain function that hands on the client's own task.
QCoro::Task<ShopReply> send(ShopClient &client, int call, const QStringList &a)
{
    switch (call) {
    case Catalogue: return client.fetchCatalogue();
    case Create: return client.createOrder({a.value(0), a.value(1), a.value(2), a.value(3)});
    case Probe: return client.probeCoupon(a.value(0), a.value(1));
    case Query: return client.queryPayment(a.value(0));
    case Bind: return client.bindPhone(a.value(0), a.value(1));
    case ListByDevice: return client.listOrders(ShopClient::ListBy::DeviceId, a.value(0), a.value(1).toLongLong());
    default: return client.listOrders(ShopClient::ListBy::Phone, a.value(0), a.value(1).toLongLong());
    }
}

using async_test::closedPort;
using async_test::complete;
using async_test::start;

// Everything Qt itself puts on a request; the client adds Content-Type to a POST and nothing else.
const QList<QByteArray> kAllowedHeaders{"host", "connection", "accept-encoding", "accept-language",
                                        "user-agent", "content-type", "content-length"};

} // namespace

class ShopClientTest : public QObject
{
    Q_OBJECT
private slots:
    void wireFormat_data();
    void wireFormat();
    void decoding_data();
    void decoding();
    void failureClassification_data();
    void failureClassification();
    void timeouts_data();
    void timeouts();
    void replySize_data();
    void replySize();
    void jsonBody_data();
    void jsonBody();

private:
    // A member of the fixture, so it outlives the clients, which are locals of the test methods
    // and refer to it from their construction on.
    RequestScope _requests;
};

// Target and body are compared byte for byte, so the order of query parameters and of JSON keys is
// part of what is fixed here. QJsonObject sorts its keys, and phone, software_id, coupon,
// device_id is not sorted order, so a body built through it would fail these rows.
void ShopClientTest::wireFormat_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("catalogue") << int(Catalogue) << QStringList() << QByteArray("GET")
                               << QByteArray("/api/software.php") << QByteArray();
    // The client adds strict_verify itself, and the keys for coupon and device id are sent even
    // when there is nothing to put in them.
    QTest::newRow("create order") << int(Create) << QStringList{"13800138000", "2", "", ""} << QByteArray("POST")
                                  << QByteArray("/api/order.php?action=create")
                                  << QByteArray(R"({"phone":"13800138000","software_id":"2","coupon":"","device_id":"","strict_verify":1})");
    QTest::newRow("create order, text needing JSON escapes")
        << int(Create) << QStringList{"138\"00\\", "专业版", "1", "a\nb\x01"} << QByteArray("POST")
        << QByteArray("/api/order.php?action=create")
        << QByteArray(R"({"phone":"138\"00\\","software_id":"专业版","coupon":"1","device_id":"a\nb\u0001","strict_verify":1})");
    // Posts to the same address as an order but without strict_verify. The row gives only the
    // software id and the device id; the coupon 1 and the blank phone come from the client.
    QTest::newRow("coupon probe") << int(Probe) << QStringList{"2", "0A:1B:2C:3D:4E:5F"} << QByteArray("POST")
                                  << QByteArray("/api/order.php?action=create")
                                  << QByteArray(R"({"phone":"","software_id":"2","coupon":"1","device_id":"0A:1B:2C:3D:4E:5F"})");
    QTest::newRow("payment query") << int(Query) << QStringList{"TV20240101120000-42"} << QByteArray("GET")
                                   << QByteArray("/api/order.php?action=query&order_no=TV20240101120000-42")
                                   << QByteArray();
    // Whatever would end or split the value is escaped: + becomes %2B, & becomes %26, = becomes
    // %3D and # becomes %23. The slash is legal inside a query and stays, and 中 turns into its
    // three UTF-8 bytes.
    QTest::newRow("payment query, value needing escapes")
        << int(Query) << QStringList{"a+b&c=d e/中#"} << QByteArray("GET")
        << QByteArray("/api/order.php?action=query&order_no=a%2Bb%26c%3Dd%20e/%E4%B8%AD%23") << QByteArray();
    QTest::newRow("bind phone") << int(Bind) << QStringList{"TV1", "13800138000"} << QByteArray("POST")
                                << QByteArray("/api/order.php?action=bind_phone")
                                << QByteArray(R"({"order_no":"TV1","phone":"13800138000"})");
    QTest::newRow("list by device") << int(ListByDevice) << QStringList{"0A:1B:2C:3D:4E:5F", "1700000000123"}
                                    << QByteArray("GET")
                                    << QByteArray("/api/order.php?action=list&device_id=0A:1B:2C:3D:4E:5F&t=1700000000123")
                                    << QByteArray();
    QTest::newRow("list by phone") << int(ListByPhone) << QStringList{"13800138000", "1700000000123"}
                                   << QByteArray("GET")
                                   << QByteArray("/api/order.php?action=list&phone=13800138000&t=1700000000123")
                                   << QByteArray();
}

void ShopClientTest::wireFormat()
{
    QFETCH(int, call);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    FakeHttpServer server;
    server.enqueue(CannedReply::json("{}"));
    ShopClient client(_requests, server.url());
    const std::optional<ShopReply> reply = complete(send(client, call, args));
    QVERIFY(reply);
    QVERIFY2(reply->ok(), qPrintable(reply->errorText));

    // One call makes one request, so a hidden retry would show here. QCOMPARE leaves the test on
    // failure, which keeps first() below from running on an empty list.
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest &request = server.requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.body, body);
    if (method == "POST")
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    else
        QVERIFY(!request.hasHeader("Content-Type"));
    // HTTP header names ignore case and the list is in lower case, hence toLower. A cookie or an
    // extra header added by the client would fail here.
    for (const auto &header : request.headers)
        QVERIFY2(kAllowedHeaders.contains(header.first.toLower()), header.first.constData());
}

// Every row carries the same text, so only the content type decides how the bytes are read.
// Without a charset, or with one nobody knows, the client has to fall back to UTF-8.
void ShopClientTest::decoding_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    const QString text = QStringLiteral(R"({"name":"专业版 39元"})");
    QTest::newRow("utf-8 named") << QByteArray("application/json; charset=utf-8") << text.toUtf8();
    QTest::newRow("none named") << QByteArray("application/json") << text.toUtf8();
    QTest::newRow("unknown name") << QByteArray("application/json; charset=x-torvane") << text.toUtf8();
    // GBK is not one of the encodings built into QStringConverter, so the two rows below need a Qt
    // that can supply it by name, as one built with ICU does.
    QStringEncoder gbk("GBK");
    QTest::newRow("GBK named") << QByteArray("application/json; charset=GBK") << QByteArray(gbk.encode(text));
    QTest::newRow("quoted, other case") << QByteArray("application/json;Charset=\"gbk\"") << QByteArray(gbk.encode(text));
}

void ShopClientTest::decoding()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    FakeHttpServer server;
    server.enqueue(CannedReply::withContentType(contentType, body));
    ShopClient client(_requests, server.url());
    const std::optional<ShopReply> reply = complete(client.fetchCatalogue());
    QVERIFY(reply);
    QCOMPARE(reply->text, QStringLiteral(R"({"name":"专业版 39元"})"));
}

enum Scenario { Refused, HangUp, UnknownScheme, ServerError, NotFound };

void ShopClientTest::failureClassification_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");

    QTest::newRow("connection refused") << int(Refused) << int(ShopReply::Failure::Socket) << 0;
    QTest::newRow("server hangs up") << int(HangUp) << int(ShopReply::Failure::Socket) << 0;
    QTest::newRow("unsupported scheme") << int(UnknownScheme) << int(ShopReply::Failure::Client) << 0;
    // The server did answer, so failure stays None and the status tells the rest. ok() must still
    // be false for 404 and 500, as the test asks of every row.
    QTest::newRow("status 500 is an answer") << int(ServerError) << int(ShopReply::Failure::None) << 500;
    QTest::newRow("status 404 is an answer") << int(NotFound) << int(ShopReply::Failure::None) << 404;
}

void ShopClientTest::failureClassification()
{
    QFETCH(int, scenario);
    QFETCH(int, failure);
    QFETCH(int, status);

    FakeHttpServer server;
    QString base = server.url();
    // The fake server runs in each scenario, but Refused and UnknownScheme point the client at
    // another address and never reach it.
    switch (scenario) {
    case Refused: base = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()); break;
    // Always, since Qt tries once more on a connection closed before any answer.
    case HangUp: server.setHandler([](const RecordedRequest &) { return CannedReply::close(); }); break;
    case UnknownScheme: base = QStringLiteral("torvane://127.0.0.1/"); break;
    case ServerError: server.enqueue(CannedReply::withContentType("text/html", "<h1>boom</h1>", 500)); break;
    case NotFound: server.enqueue(CannedReply::json(R"({"code":404})", 404)); break;
    }
    ShopClient client(_requests, base);
    const std::optional<ShopReply> reply = complete(client.fetchCatalogue());
    QVERIFY(reply);
    QCOMPARE(int(reply->failure), failure);
    QCOMPARE(reply->status, status);
    QVERIFY(!reply->ok());
    // Error text goes with a failure only: a 404 has failure None and so no text, a refused
    // connection must have some.
    QCOMPARE(reply->errorText.isEmpty(), failure == int(ShopReply::Failure::None));
    if (scenario == ServerError)
        QCOMPARE(reply->text, QStringLiteral("<h1>boom</h1>"));
}

// The limits differ so that a call using another one's limit is caught by the error text below.
// Only the two ways of listing orders share theirs, 300 ms.
void ShopClientTest::timeouts_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("limitMs");

    QTest::newRow("catalogue") << int(Catalogue) << 150;
    QTest::newRow("coupon probe") << int(Probe) << 200;
    QTest::newRow("payment query") << int(Query) << 250;
    QTest::newRow("list by device") << int(ListByDevice) << 300;
    QTest::newRow("list by phone") << int(ListByPhone) << 300;
    QTest::newRow("create order") << int(Create) << 350;
    QTest::newRow("bind phone") << int(Bind) << 400;
}

void ShopClientTest::timeouts()
{
    QFETCH(int, call);
    QFETCH(int, limitMs);

    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) { return CannedReply::stall(); });
    // In order: catalogue, probe, query, list, create, bind. The same numbers stand in the limitMs
    // column, so both have to change together.
    ShopClient client(_requests, server.url(), ShopTimeouts{150ms, 200ms, 250ms, 300ms, 350ms, 400ms});
    QElapsedTimer clock;
    clock.start();
    // The two arguments fit all the calls: "1" is the software id of an order, the device id of a
    // probe, the phone of a binding or the time of a list, and calls that need fewer ignore it.
    const auto reply = start(send(client, call, {"x", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(reply->has_value(), 5000);
    // Only ending too early is an error here; a slow machine may take up to the 5000 ms above.
    // Which limit ran out is told by the exact text further down.
    QVERIFY2(clock.elapsed() >= limitMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE((*reply)->failure, ShopReply::Failure::Timeout);
    QCOMPARE((*reply)->errorText, QStringLiteral("timed out after %1 ms").arg(limitMs));
    // The request is abandoned, not merely no longer waited for.
    QTRY_COMPARE(server.openConnections(), 0);
}

void ShopClientTest::replySize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announced");   // false: no Content-Length, the body comes in pieces
    QTest::addColumn<bool>("taken");

    // The cap itself is still allowed: cap bytes are taken, cap + 1 are refused. The last row is
    // eight times the cap, so that plenty is left to send when the client gives up.
    const qint64 cap = ShopClient::kMaxReplyBytes;
    QTest::newRow("at the cap") << cap << true << true;
    QTest::newRow("one byte over") << cap + 1 << true << false;
    QTest::newRow("far over, unannounced") << 8 * cap << false << false;
}

// A reply too large to take is the client's refusal, which the pages know as a client failure.
void ShopClientTest::replySize()
{
    QFETCH(qint64, size);
    QFETCH(bool, announced);
    QFETCH(bool, taken);

    FakeHttpServer server;
    // Blanks are enough, since fetching does not parse the body. Each is one byte and one
    // character, which lets the length of the decoded text be compared with the size in bytes.
    CannedReply answer = CannedReply::withContentType("application/json", QByteArray(size, ' '));
    // Without a Content-Length the headers do not give the size away, so the client has to count
    // the bytes as they come in.
    if (!announced) {
        answer.sendsLength = false;
        answer.chunkSize = 64 * 1024;
    }
    server.enqueue(answer);
    ShopClient client(_requests, server.url());
    const std::optional<ShopReply> reply = complete(client.fetchCatalogue());
    QVERIFY(reply);
    // The status stays 200 even for a refused body, since the headers had arrived by then.
    QCOMPARE(reply->status, 200);
    if (taken) {
        QVERIFY(reply->ok());
        QCOMPARE(reply->text.size(), size);
        return;
    }
    QCOMPARE(reply->failure, ShopReply::Failure::Client);
    QCOMPARE(reply->errorText, QStringLiteral("the reply is larger than %1 bytes").arg(ShopClient::kMaxReplyBytes));
    // None of the body is handed on, so a cut reply cannot be taken for a whole one.
    QVERIFY(reply->text.isEmpty());
    // A body still coming is cut off, not read to its end and thrown away.
    if (!announced) {
        // The server notices the closed connection only when the event loop runs, hence the
        // retrying compare.
        QTRY_COMPARE(server.openConnections(), 0);
        // The size is 8 caps here, so less than 4 may have gone out. The margin over one cap
        // leaves room for bytes already in socket buffers when the client closes.
        QVERIFY2(server.bytesSent() < size / 2, qPrintable(QString::number(server.bytesSent())));
    }
}

void ShopClientTest::jsonBody_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isObject");

    QTest::newRow("object") << QStringLiteral(R"({"code":0,"name":"专业版"})") << true;
    QTest::newRow("html error page") << QStringLiteral("<html><body>502 Bad Gateway</body></html>") << false;
    // Valid JSON, but without named fields, so json() refuses it with the same "not JSON" error as
    // an HTML page.
    QTest::newRow("array") << QStringLiteral("[1,2]") << false;
    QTest::newRow("empty") << QString() << false;
}

void ShopClientTest::jsonBody()
{
    QFETCH(QString, text);
    QFETCH(bool, isObject);

    // json() works from the fields of the reply alone, so no request is needed.
    ShopReply reply;
    reply.status = 200;
    reply.text = text;
    const Fallible<QJsonObject> json = reply.json();
    QCOMPARE(json.ok(), isObject);
    if (isObject)
        QCOMPARE(json.value().value("name").toString(), QStringLiteral("专业版"));
    else
        QVERIFY2(json.error().startsWith("not JSON"), qPrintable(json.error()));
}

QTEST_GUILESS_MAIN(ShopClientTest)
#include "tst_shop_client.moc"
