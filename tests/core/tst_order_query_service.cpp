/*
 * Checks how shop replies become order lists, first on parsed JSON alone and then through whole
 * queries against a local fake HTTP server. The parser rows feed literals to the static parser
 * without any network. The query tests build server, shop client and service in that order, run
 * each query to its end, and then look at both the result and the request the server recorded.
 * Both kinds of query run through the same scenarios because they report trouble differently: the
 * device query yields a plain list, the phone query a list or an error text.
 */
#include "core/async_test_support.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"
#include "core/orders/order_query_service.h"
#include "core/shop/shop_client.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using Orders = QList<OrderRecord>;

// Qt Test picks this overload up for the record type and prints the differing element when two
// order lists do not match. The returned buffer is heap memory that the test framework frees.
// Passing all five fields to one arg() call substitutes them in a single pass, so a URL holding
// something like %20 cannot be taken for a placeholder.
char *toString(const OrderRecord &record)
{
    return QTest::toString(QStringLiteral("{%1, %2, %3, %4, %5}")
                               .arg(record.phone, record.name, record.videoUrl, record.downloadUrl, record.downloadSha256));
}

namespace {

using async_test::closedPort;
using async_test::complete;

// Text that does not parse, or whose top level is not an object, comes back as an empty object. A
// typo in a row's literal therefore looks like a reply without a code, and a row that expects no
// orders would still pass.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The middle order has an empty download URL, so three rows come in and two are expected out. The
// last one has no video URL and still counts, since only the download URL decides.
const QByteArray kTwoOrdersAndOneWithoutDownload = R"({"code":0,"data":[
    {"phone":"13800138000","productName":"专业版","video_url":"http://v/1","download_url":"http://d/1.exe"},
    {"phone":"13800138000","productName":"旗舰版","video_url":"http://v/2","download_url":""},
    {"phone":"13900139000","productName":"标准版","video_url":"","download_url":"http://d/3.exe"}]})";
// The digest is left out of these initialisers and stays empty, matching rows that carry no
// digest.
const Orders kTwoOrders{{"13800138000", "专业版", "http://v/1", "http://d/1.exe"},
                        {"13900139000", "标准版", "", "http://d/3.exe"}};

} // namespace

class OrderQueryServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void parseOrderList_data();
    void parseOrderList();
    void queriesAskTheShop_data();
    void queriesAskTheShop();
    void failures_data();
    void failures();

private:
    // Shared by the test functions and handed to each shop client, which is a local and so ends
    // before this scope does.
    RequestScope _requests;
};

void OrderQueryServiceTest::parseOrderList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Orders>("expected");

    // This row would be accepted under a numeric code 0 and a list, so wherever it appears below
    // with an empty expectation, the wrapping around it is what causes the refusal.
    const QByteArray row = R"({"phone":"1","productName":"n","video_url":"v","download_url":"d"})";
    QTest::newRow("no orders") << QByteArray(R"({"code":0,"data":[]})") << Orders();
    QTest::newRow("code 1") << QByteArray(R"({"code":1})") << Orders();
    // The code must be the JSON number 0; the text "0" is not converted.
    QTest::newRow("code 0 as text") << QByteArray(R"({"code":"0","data":[)" + row + "]}") << Orders();
    QTest::newRow("code missing") << QByteArray(R"({"data":[)" + row + "]}") << Orders();
    // An object keyed "0" resembles a list with one element but must not be read as one.
    QTest::newRow("data not a list") << QByteArray(R"({"code":0,"data":{"0":)" + row + "}}") << Orders();
    QTest::newRow("data null") << QByteArray(R"({"code":0,"data":null})") << Orders();
    // Covers the three ways a download URL can be lacking: empty, absent and null. A and E remain,
    // in the order the shop sent them.
    QTest::newRow("rows without download URL dropped, order kept")
        << QByteArray(R"({"code":0,"data":[
               {"productName":"A","download_url":"http://d/a"},
               {"productName":"B","download_url":""},
               {"productName":"C"},
               {"productName":"D","download_url":null},
               {"productName":"E","download_url":"http://d/e"}]})")
        << Orders{{"", "A", "", "http://d/a"}, {"", "E", "", "http://d/e"}};
    QTest::newRow("missing and null values are empty")
        << QByteArray(R"({"code":0,"data":[{"phone":null,"download_url":"http://d/x"}]})")
        << Orders{{"", "", "", "http://d/x"}};
    // The phone number exceeds 32 bits, and the default text form of a double would give
    // 1.38001e+10, so the conversion has to keep all eleven digits.
    QTest::newRow("numbers in their decimal text")
        << QByteArray(R"({"code":0,"data":[{"phone":13800138000,"productName":2024,"download_url":"http://d/x"}]})")
        << Orders{{"13800138000", "2024", "", "http://d/x"}};
    QTest::newRow("chinese names, several rows") << kTwoOrdersAndOneWithoutDownload << kTwoOrders;
    // A digest is 64 hex digits or nothing: the download checks what the row names, so a half-read
    // or otherwise shaped value must not pass for one.
    const QString digest(64, QLatin1Char('a'));
    // Both digests have 64 hex digits. The second mixes upper and lower case and must come out
    // exactly as sent, without being folded to one case.
    QTest::newRow("installer digest")
        << QByteArray(R"({"code":0,"data":[{"download_url":"http://d/x","download_sha256":")" + digest.toLatin1()
                      + R"("},{"download_url":"http://d/y","download_sha256":"0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789ABCDEFabcd"}]})")
        << Orders{{"", "", "", "http://d/x", digest},
                  {"", "", "", "http://d/y", "0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789ABCDEFabcd"}};
    // The orders themselves are kept and only their digest is emptied. The cases are one digit
    // short, one too many, 64 characters ending in a non-hex g, 64 digits plus a newline, a
    // header-style base64 value, and null. In the raw string \n stays a JSON escape, so the parser
    // sees a real trailing newline, which a pattern ending in a plain $ would let through.
    QTest::newRow("installer digest in another form is none")
        << QByteArray(R"({"code":0,"data":[
               {"download_url":"http://d/1","download_sha256":")" + QByteArray(63, 'a') + R"("},
               {"download_url":"http://d/2","download_sha256":")" + QByteArray(65, 'a') + R"("},
               {"download_url":"http://d/3","download_sha256":")" + QByteArray(63, 'a') + R"(g"},
               {"download_url":"http://d/4","download_sha256":")" + QByteArray(64, 'a') + R"(\n"},
               {"download_url":"http://d/5","download_sha256":"sha-256=:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=:"},
               {"download_url":"http://d/6","download_sha256":null}]})")
        << Orders{{"", "", "", "http://d/1"}, {"", "", "", "http://d/2"}, {"", "", "", "http://d/3"},
                  {"", "", "", "http://d/4"}, {"", "", "", "http://d/5"}, {"", "", "", "http://d/6"}};
}

void OrderQueryServiceTest::parseOrderList()
{
    QFETCH(QByteArray, reply);
    QFETCH(Orders, expected);
    QCOMPARE(OrderQueryService::parseOrderList(parsed(reply)), expected);
}

void OrderQueryServiceTest::queriesAskTheShop_data()
{
    QTest::addColumn<bool>("byPhone");
    QTest::newRow("by device") << false;
    QTest::newRow("by phone") << true;
}

void OrderQueryServiceTest::queriesAskTheShop()
{
    QFETCH(bool, byPhone);

    FakeHttpServer server;
    server.enqueue(CannedReply::json(kTwoOrdersAndOneWithoutDownload));
    ShopClient shop(_requests, server.url());
    OrderQueryService service(shop);
    // Taken before the query starts, as the lower bound for the time stamp in the request.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    Orders orders;
    QByteArray expectedTarget;
    if (byPhone) {
        // Expected messages must be registered before the query runs, and the test fails if one
        // never arrives. The second one counts 2, not 3, because the count is taken after rows
        // without a download URL are dropped.
        QTest::ignoreMessage(QtDebugMsg, "开始按手机号查询订单 - phone: 13800138000");
        QTest::ignoreMessage(QtDebugMsg, "按手机号查询到 2 条订单");
        // The outer check tells whether the task finished at all, the inner one whether the query
        // succeeded; the value may be read only after both.
        const auto result = complete(service.queryOrdersByPhone(QStringLiteral("13800138000")));
        QVERIFY(result);
        QVERIFY2(result->ok(), qPrintable(result->error()));
        orders = result->value();
        expectedTarget = "/api/order.php?action=list&phone=13800138000&t=";
    } else {
        QTest::ignoreMessage(QtDebugMsg, "开始按设备ID查询订单 - deviceId: 0A:1B:2C:3D:4E:5F");
        QTest::ignoreMessage(QtDebugMsg, "按设备ID查询到 2 条订单");
        const auto result = complete(service.queryOrdersByDeviceId(QStringLiteral("0A:1B:2C:3D:4E:5F")));
        QVERIFY(result);
        orders = *result;
        // The colons of the device ID are expected unescaped in the query string.
        expectedTarget = "/api/order.php?action=list&device_id=0A:1B:2C:3D:4E:5F&t=";
    }
    QCOMPARE(orders, kTwoOrders);

    // One query must cost exactly one request; first() below also relies on there being one.
    QCOMPARE(server.requests().size(), 1);
    const QByteArray target = server.requests().first().target;
    QVERIFY2(target.startsWith(expectedTarget), target.constData());
    bool isNumber = false;
    // Everything after "t=" has to be a number, so a further parameter appended behind it would
    // fail here as well.
    const qint64 t = target.mid(expectedTarget.size()).toLongLong(&isNumber);
    QVERIFY(isNumber);
    QVERIFY(t >= before && t <= QDateTime::currentMSecsSinceEpoch());
}

// Passed through the data table as an int. Refused needs no case in the server's handler, as that
// request goes to another port, and CodeNotZero is served by the default branch.
enum Scenario { Refused, Stall, NotJson, ElementNotObject, ServerError, CodeNotZero };

void OrderQueryServiceTest::failures_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("deviceLog");    // pattern; empty: no failure
    QTest::addColumn<QString>("phoneLog");
    QTest::addColumn<QString>("phoneError");   // empty: an empty list, no failure

    QTest::newRow("connection refused") << int(Refused) << "^网络连接失败$" << "^网络连接失败$"
                                        << "网络连接失败，请检查网络后重试";
    QTest::newRow("server slower than the time-out") << int(Stall) << "^请求超时$" << "^请求超时$"
                                                     << "请求超时，请稍后重试";
    // The same bad body is only logged by the device query, which then returns an empty list,
    // while the phone query also hands its caller a general message without the technical detail.
    QTest::newRow("body is not JSON") << int(NotJson) << "^按设备ID查询订单出错: not JSON"
                                      << "^按手机号查询订单出错: not JSON" << "查询失败，请稍后重试";
    QTest::newRow("an order is not an object") << int(ElementNotObject) << "^按设备ID查询订单出错: .+"
                                               << "^按手机号查询订单出错: .+" << "查询失败，请稍后重试";
    // The body sent with the 500 holds valid orders, yet both queries must return an empty list,
    // with no error from the phone query.
    QTest::newRow("status 500") << int(ServerError) << QString() << QString() << QString();
    QTest::newRow("code not 0") << int(CodeNotZero) << QString() << QString() << QString();
}

void OrderQueryServiceTest::failures()
{
    QFETCH(int, scenario);
    QFETCH(QString, deviceLog);
    QFETCH(QString, phoneLog);
    QFETCH(QString, phoneError);

    FakeHttpServer server;
    QString base = server.url();
    // A usable order followed by a plain string: the whole reply fails, and the first order is not
    // salvaged.
    const QByteArray listWithText = R"({"code":0,"data":[{"download_url":"http://d/1"},"oops"]})";
    // A handler rather than a queued reply, because each row sends two requests, one per query,
    // and both need the same answer.
    server.setHandler([&](const RecordedRequest &) {
        switch (scenario) {
        case Stall: return CannedReply::stall();
        case NotJson: return CannedReply::withContentType("text/html", "<html>maintenance</html>");
        case ElementNotObject: return CannedReply::json(listWithText);
        case ServerError: return CannedReply::json(kTwoOrdersAndOneWithoutDownload, 500);
        default: return CannedReply::json(R"({"code":1,"data":[{"download_url":"http://d/1"}]})");
        }
    });
    if (scenario == Refused)
        base = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());
    // The short limit keeps the stalled row quick, since it waits the time out twice. The other
    // scenarios have to answer within the same 200 ms.
    ShopClient shop(_requests, base, ShopTimeouts{.orderList = 200ms});
    OrderQueryService service(shop);

    // Registered only when a failure is expected, as a message that never comes would itself fail
    // the test.
    if (!deviceLog.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(deviceLog));
    const auto byDevice = complete(service.queryOrdersByDeviceId(QStringLiteral("0A:1B:2C:3D:4E:5F")));
    QVERIFY(byDevice);
    QCOMPARE(*byDevice, Orders());

    if (!phoneLog.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(phoneLog));
    const auto byPhone = complete(service.queryOrdersByPhone(QStringLiteral("13800138000")));
    QVERIFY(byPhone);
    // An empty expected error means success with no orders, which the phone query keeps distinct
    // from a failure.
    if (phoneError.isEmpty()) {
        QVERIFY2(byPhone->ok(), qPrintable(byPhone->error()));
        QCOMPARE(byPhone->value(), Orders());
    } else {
        QVERIFY(!byPhone->ok());
        QCOMPARE(byPhone->error(), phoneError);
    }
}

QTEST_GUILESS_MAIN(OrderQueryServiceTest)
#include "tst_order_query_service.moc"
