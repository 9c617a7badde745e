#include "core/async_test_support.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"
#include "core/net/timed_exchange.h"

#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

// One manager for the whole UI thread, and a scope per flow that ends the flow's requests with it.
class RequestScopeTest : public QObject
{
    Q_OBJECT
private slots:
    void endingAScopeEndsOnlyItsOwnRequests();
    void abortAllLeavesTheScopeUsable();
    void quittingMidRequestLeavesNothing();
};

void RequestScopeTest::endingAScopeEndsOnlyItsOwnRequests()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        return request.target == "/slow" ? CannedReply::stall() : CannedReply::json("{}");
    });
    QCOMPARE(&uiNetwork(), &uiNetwork());

    RequestScope survivor;
    auto flow = std::make_unique<RequestScope>();
    QCOMPARE(&flow->network(), &uiNetwork());
    const auto waiting = async_test::start(timedExchange(flow->get(QNetworkRequest(QUrl(server.url("slow")))), {}));
    const auto other = async_test::start(timedExchange(survivor.get(QNetworkRequest(QUrl(server.url("slow")))), {}));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 10000);
    QCOMPARE(flow->replies().size(), 1);

    // The waiting coroutine resumes during the scope's destruction, not at some later time-out.
    flow.reset();
    QVERIFY(waiting->has_value());
    QCOMPARE((*waiting)->failure, ExchangeResult::Failure::Client);
    QVERIFY(!other->has_value());

    // The shared manager still serves the other flow, and replies that finished are forgotten.
    const auto quick = async_test::complete(timedExchange(survivor.get(QNetworkRequest(QUrl(server.url("quick")))),
                                                          {.maxBodyBytes = 100}));
    QVERIFY(quick.has_value());
    QCOMPARE(quick->status, 200);
    QTRY_COMPARE(survivor.replies().size(), 1);
}

void RequestScopeTest::abortAllLeavesTheScopeUsable()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::stall());
    server.enqueue(CannedReply::json("{\"a\":1}"));
    RequestScope scope;
    QNetworkReply *stalled = scope.get(QNetworkRequest(QUrl(server.url("a"))));
    const auto first = async_test::start(timedExchange(stalled, {}));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
    scope.abortAll();
    QVERIFY(first->has_value());
    QVERIFY(scope.replies().isEmpty());

    const auto second = async_test::complete(timedExchange(scope.get(QNetworkRequest(QUrl(server.url("b")))),
                                                           {.maxBodyBytes = 100}));
    QVERIFY(second.has_value());
    QCOMPARE(second->body, QByteArray("{\"a\":1}"));
}

// The program quits while a request still looks up its host: the shared manager goes before the
// application's own teardown, which would otherwise leave the request's parts behind (seen by the
// sanitizer build's LeakSanitizer, which ends such a program with exit code 23).
void RequestScopeTest::quittingMidRequestLeavesNothing()
{
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quit_mid_request"), {});
    QVERIFY(program.waitForFinished(60000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
}

QTEST_GUILESS_MAIN(RequestScopeTest)
#include "tst_request_scope.moc"
