#include "core/async_test_support.h"
#include "core/fake_http_server.h"
#include "core/net/timed_exchange.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringEncoder>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;
using async_test::complete;
using Failure = ExchangeResult::Failure;

Q_DECLARE_METATYPE(CannedReply)

namespace {

constexpr qint64 kLargeBody = 8 * 1024 * 1024;

// A body far larger than any cap below, sent in pieces without a declared length: what the client
// takes of it shows in how much of it the server got out before the connection went.
CannedReply streamed()
{
    CannedReply reply = CannedReply::withContentType("application/octet-stream", QByteArray(kLargeBody, 'x'));
    reply.sendsLength = false;
    reply.chunkSize = 16 * 1024;
    return reply;
}

CannedReply slowBody()
{
    CannedReply reply = CannedReply::json(QByteArray(1000, ' ') + "{}");
    reply.chunkSize = 100;
    reply.chunkInterval = 50ms;
    return reply;
}

CannedReply late(CannedReply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

} // namespace

class TimedExchangeTest : public QObject
{
    Q_OBJECT
private slots:
    void limits_data();
    void limits();
    void jsonObject_data();
    void jsonObject();

private:
    QNetworkAccessManager _network;
};

void TimedExchangeTest::limits_data()
{
    QTest::addColumn<CannedReply>("answer");
    QTest::addColumn<int>("deadlineMs");   // 0: none
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cutOff");   // the server still had something to send when the client gave up

    const QByteArray text = QByteArray(4000, 'a') + "专业版";   // 4009 bytes
    const auto answer = [&](const char *row, const CannedReply &reply, int deadlineMs, qint64 cap, Failure failure,
                            int status, bool cutOff) {
        QTest::newRow(row) << reply << deadlineMs << cap << int(failure) << status << cutOff;
    };
    answer("under the cap", CannedReply::json(text), 1000, 8192, Failure::None, 200, false);
    answer("at the cap", CannedReply::json(text), 1000, text.size(), Failure::None, 200, false);
    answer("declared one byte over", CannedReply::json(text), 1000, text.size() - 1, Failure::TooLarge, 200, false);
    CannedReply unannounced = CannedReply::json(text);
    unannounced.sendsLength = false;
    answer("unannounced, at the cap", unannounced, 1000, text.size(), Failure::None, 200, false);
    answer("unannounced, one byte over", unannounced, 1000, text.size() - 1, Failure::TooLarge, 200, false);
    // The declared length alone is enough to refuse: no byte of the body needs to come.
    CannedReply announcedOnly = CannedReply::json({});
    announcedOnly.contentLength = 1024 * 1024;
    answer("declared over, body not yet sent", announcedOnly, 2000, 4096, Failure::TooLarge, 200, true);
    answer("streamed far over", streamed(), 0, 65536, Failure::TooLarge, 200, true);
    answer("error status is an answer", CannedReply::withContentType("text/plain", "busy", 503), 1000, 4096,
           Failure::None, 503, false);
    answer("stalled past the deadline", CannedReply::stall(), 200, 4096, Failure::Timeout, 0, true);
    // The deadline is for the whole request, not for the first byte.
    answer("body still coming at the deadline", slowBody(), 200, 4096, Failure::Timeout, 200, true);
    answer("late answer, no deadline", late(CannedReply::json(text), 400ms), 0, 8192, Failure::None, 200, false);
}

void TimedExchangeTest::limits()
{
    QFETCH(CannedReply, answer);
    QFETCH(int, deadlineMs);
    QFETCH(qint64, cap);
    QFETCH(int, failure);
    QFETCH(int, status);
    QFETCH(bool, cutOff);

    FakeHttpServer server;
    server.enqueue(answer);
    const ExchangeLimits limits{std::chrono::milliseconds(deadlineMs), cap};
    QElapsedTimer clock;
    clock.start();
    const std::optional<ExchangeResult> result =
        complete(timedExchange(_network.get(QNetworkRequest(QUrl(server.url("x")))), limits));
    const qint64 elapsed = clock.elapsed();
    QVERIFY(result);
    QCOMPARE(int(result->failure), failure);
    QCOMPARE(result->status, status);

    switch (Failure(failure)) {
    case Failure::None:
        QCOMPARE(result->body, answer.body);
        QCOMPARE(result->contentType, answer.headers.first().second);
        QVERIFY(result->errorText.isEmpty());
        return;
    case Failure::Timeout:
        QVERIFY2(elapsed >= deadlineMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(result->errorText, QStringLiteral("timed out after %1 ms").arg(deadlineMs));
        break;
    case Failure::TooLarge:
        QCOMPARE(result->errorText, QStringLiteral("the reply is larger than %1 bytes").arg(cap));
        break;
    default:
        QFAIL("no such row");
    }
    QVERIFY(result->body.isEmpty());
    // Cut short means abandoned, not merely no longer waited for: a server still sending sees the
    // connection go, and a large body is not read to its end. (A reply already in whole may leave its
    // connection open for the next request.)
    if (cutOff)
        QTRY_COMPARE(server.openConnections(), 0);
    if (answer.body.size() == kLargeBody)
        QVERIFY2(server.bytesSent() < kLargeBody / 2, qPrintable(QString::number(server.bytesSent())));
}

void TimedExchangeTest::jsonObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");   // how the error starts; empty: an object

    QTest::newRow("object") << QByteArray(R"({"code":0,"message":"你好"})") << QString();
    QTest::newRow("object after white space") << QByteArray(" \r\n{\"code\":0}\n") << QString();
    QStringEncoder gbk("GBK");
    QTest::newRow("GBK inside") << "{\"message\":\"" + QByteArray(gbk.encode(QStringLiteral("你好"))) + "\"}"
                                << QStringLiteral("not UTF-8");
    QTest::newRow("overlong slash") << QByteArray("{\"a\":\"\xc0\xaf\"}") << QStringLiteral("not UTF-8");
    QTest::newRow("cut inside a character") << QByteArray("{\"a\":\"\xe4\xbd") << QStringLiteral("not UTF-8");
    QTest::newRow("html page") << QByteArray("<html><body>502 Bad Gateway</body></html>")
                               << QStringLiteral("not JSON: ");
    QTest::newRow("two objects") << QByteArray("{}{}") << QStringLiteral("not JSON: ");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("not JSON: ");
    QTest::newRow("array") << QByteArray(R"([{"code":0}])") << QStringLiteral("not JSON object");
}

void TimedExchangeTest::jsonObject()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    ExchangeResult result;
    result.status = 200;
    result.body = body;
    const Fallible<QJsonObject> object = result.jsonObject();
    QCOMPARE(object.ok(), error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(object.value().value("code").toInt(-1), 0);
    else
        QVERIFY2(object.error().startsWith(error), qPrintable(object.error()));
}

QTEST_GUILESS_MAIN(TimedExchangeTest)
#include "tst_timed_exchange.moc"
