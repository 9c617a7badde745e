/*
 * Runs CsApiService against a fake HTTP server and checks both what it sends and what it makes of
 * the replies. The usual path is: build a CsApiFixture with a token and session id, queue a canned
 * reply, run one operation through complete(), then compare the result, the recorded requests and
 * the state the service kept. The reply must be queued before the call, because complete() waits
 * for the operation to end. Results come wrapped in an optional whose outer layer says only that
 * the operation finished. Every service shares the one RequestScope held by the test object, which
 * outlives them all.
 */
#include "core/async_test_support.h"
#include "core/chat/cs_api_service.h"
#include "core/cs_api_fixture.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"

#include <QElapsedTimer>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using async_test::closedPort;
using async_test::complete;
using async_test::start;

namespace {

// The values travel through the int column "which" of wireFormat_data() and come back in call().
// Unscoped on purpose of use: the list of calls made without a session converts to int with no
// cast.
enum Call { Register, CreateSession, History, Send, SendImage, SendFile, MarkRead, Online, Display, Close };

// Turns a task of any result type into a Task<bool>, so that the branches of call() share one
// return type. The task is taken by value, which keeps it alive in this coroutine's frame while it
// is awaited. The result is dropped; true only says that the await returned.
template <typename T>
QCoro::Task<bool> finished(QCoro::Task<T> task)
{
    co_await task;
    co_return true;
}

// Runs one operation for its requests alone. Not a coroutine itself, so the arguments never stand
// inside a co_await expression.
QCoro::Task<bool> call(CsApiService &api, int which)
{
    // Close has no case of its own and lands in default, as would any new Call value until a case
    // is added for it.
    switch (which) {
    case Register:
        return finished(api.registerUser("0A:1B:2C:3D:4E:5F", "192.168.1.8", "shop.example.com", "Windows 10 (19045)",
                                         "13800138000", "专业版 \"Pro\""));
    case CreateSession: return finished(api.createSession());
    case History: return finished(api.fetchMessages());
    case Send: return finished(api.sendMessage("你好\n\"在吗\""));
    // Without an original name the expected extra_data holds the url alone; SendFile below passes
    // a name and expects original_name as well.
    case SendImage: return finished(api.sendImageMessage("image", "/uploads/p.png", std::nullopt, "/uploads/p.png"));
    case SendFile:
        return finished(api.sendImageMessage("file", "/uploads/a b.pdf", QStringLiteral("报价单 \"终版\".pdf"),
                                             "/uploads/a b.pdf"));
    case MarkRead: return finished(api.markRead());
    case Online: return finished(api.checkServiceOnline());
    case Display: return finished(api.fetchDisplayContent());
    default: return finished(api.closeSession());
    }
}

// What createSession() puts in front of the reason when no usable reply came back. A refusal from
// the server carries the server's own text or a fixed one, without this prefix.
const auto kFailurePrefix = QStringLiteral("网络错误：");
// A well-delivered body that is not JSON. Most tests send it labelled as JSON, so that the parser
// has to reject it; transportFailures() sends it as text/html.
const QByteArray kHtmlPage = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>";

} // namespace

class CsApiServiceTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot once for each row of the slot with the same name plus _data, so the two
    // names must stay in step.
    void wireFormat_data();
    void wireFormat();
    void registration_data();
    void registration();
    void createSession_data();
    void createSession();
    void transportFailures_data();
    void transportFailures();
    void history_data();
    void history();
    void serviceOnline_data();
    void serviceOnline();
    void displayContent_data();
    void displayContent();
    void sendResult_data();
    void sendResult();
    void requestOutlivesService();
    void tokenNeverFollowsARedirectElsewhere();

private:
    // Handed to each service under test. As a member it outlives the services local to a slot,
    // which requestOutlivesService() needs: there the service is destroyed while its request is
    // still running.
    RequestScope _requests;
};

void CsApiServiceTest::wireFormat_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint64>("sessionId");
    QTest::addColumn<QByteArray>("method");   // empty: no request at all
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    // It is 2^32 + 5, so an id cut to 32 bits would show up in the body as 5.
    const qint64 big = Q_INT64_C(4294967301);   // beyond 32 bits
    // Bodies are compared byte by byte, so the order of the keys counts too. The region is sent
    // empty although registerUser() is given none. The second literal needs the delimiter x
    // because its text contains )" after 19045, which would end a plain raw string.
    QTest::newRow("register, no token yet")
        << int(Register) << "" << Q_INT64_C(0) << QByteArray("POST") << QByteArray("/api/user/register")
        << QByteArray(R"({"mac_address":"0A:1B:2C:3D:4E:5F","phone":"13800138000","software_name":"专业版 \"Pro\"",)"
                      R"x("order_domain":"shop.example.com","ip_address":"192.168.1.8","region":"","os_version":"Windows 10 (19045)"})x");
    QTest::newRow("create session") << int(CreateSession) << "tok-1" << Q_INT64_C(0) << QByteArray("POST")
                                    << QByteArray("/api/session/create") << QByteArray(R"({"priority":"normal"})");
    QTest::newRow("history") << int(History) << "tok-1" << Q_INT64_C(42) << QByteArray("GET")
                             << QByteArray("/api/message/history?session_id=42&page=1&limit=50") << QByteArray();
    QTest::newRow("send text") << int(Send) << "tok-1" << big << QByteArray("POST") << QByteArray("/api/message/send")
                               << QByteArray(R"({"session_id":4294967301,"content":"你好\n\"在吗\"","content_type":"text"})");
    QTest::newRow("send image") << int(SendImage) << "tok-1" << Q_INT64_C(42) << QByteArray("POST")
                                << QByteArray("/api/message/send")
                                << QByteArray(R"({"session_id":42,"content":"/uploads/p.png","content_type":"image",)"
                                              R"("extra_data":{"url":"/uploads/p.png"}})");
    QTest::newRow("send file") << int(SendFile) << "tok-1" << Q_INT64_C(42) << QByteArray("POST")
                               << QByteArray("/api/message/send")
                               << QByteArray(R"({"session_id":42,"content":"/uploads/a b.pdf","content_type":"file",)"
                                             R"("extra_data":{"url":"/uploads/a b.pdf","original_name":"报价单 \"终版\".pdf"}})");
    QTest::newRow("mark read") << int(MarkRead) << "tok-1" << Q_INT64_C(42) << QByteArray("POST")
                               << QByteArray("/api/message/read") << QByteArray(R"({"session_id":42})");
    QTest::newRow("service status") << int(Online) << "tok-1" << Q_INT64_C(42) << QByteArray("GET")
                                    << QByteArray("/api/service/service-status?session_id=42") << QByteArray();
    // With session id 0 the query is left out altogether, instead of asking for session_id=0. This
    // call and the display content work without a session, unlike those in the loop at the end.
    QTest::newRow("service status, no session") << int(Online) << "" << Q_INT64_C(0) << QByteArray("GET")
                                                << QByteArray("/api/service/service-status") << QByteArray();
    QTest::newRow("display content, no token") << int(Display) << "" << Q_INT64_C(0) << QByteArray("GET")
                                               << QByteArray("/api/config/get?key=display_content") << QByteArray();
    QTest::newRow("close session") << int(Close) << "tok-1" << Q_INT64_C(42) << QByteArray("POST")
                                   << QByteArray("/api/session/close") << QByteArray(R"({"session_id":42})");

    // Without a session these ask nothing.
    for (const int which : {History, Send, SendImage, SendFile, MarkRead, Close})
        QTest::addRow("no session, call %d", which) << which << "tok-1" << Q_INT64_C(0) << QByteArray() << QByteArray()
                                                    << QByteArray();
}

void CsApiServiceTest::wireFormat()
{
    QFETCH(int, which);
    QFETCH(QString, token);
    QFETCH(qint64, sessionId);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    CsApiFixture f(_requests, token, sessionId);
    QVERIFY(f.ok);
    // The handler answers whatever arrives, so a row that wrongly sends a request still completes
    // and is caught by the count below. The reply is a refusal, which is enough here since only
    // the request is examined.
    f.server.setHandler([](const RecordedRequest &) { return CannedReply::json(R"({"code":1})"); });
    QVERIFY(complete(call(f.api, which)));

    const QList<RecordedRequest> requests = f.newRequests();
    if (method.isEmpty()) {
        QVERIFY(requests.isEmpty());
        return;
    }
    // Must come before first(), which needs a non-empty list; a failed QCOMPARE leaves the
    // function.
    QCOMPARE(requests.size(), 1);
    const RecordedRequest &request = requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.body, body);
    // Expected on GET requests too, although they have no body.
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    if (token.isEmpty())
        QVERIFY(!request.hasHeader("Authorization"));
    else
        QCOMPARE(request.header("Authorization"), "Bearer " + token.toUtf8());
}

// A successful registration replaces the held token even when the reply brings none, which leaves
// it empty. A failed one leaves "old" in place.
void CsApiServiceTest::registration_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("token");   // held afterwards; the earlier one is "old"

    QTest::newRow("token given") << envelope(R"({"token":"new.jwt"})") << true << "new.jwt";
    QTest::newRow("no token in data") << envelope("{}") << true << "";
    QTest::newRow("null token") << envelope(R"({"token":null})") << true << "";
    // The refusal carries a token on purpose: "x" must not be taken over when the code is not 0.
    QTest::newRow("refused") << QByteArray(R"({"code":1,"message":"设备被禁用","data":{"token":"x"}})") << false << "old";
    QTest::newRow("code 0 without data") << QByteArray(R"({"code":0})") << false << "old";
    QTest::newRow("html page") << kHtmlPage << false << "old";
}

// Checks the token twice: through the getter, and by what the next request really sends. The
// online check serves as that next request because it works with session id 0.
void CsApiServiceTest::registration()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, registered);
    QFETCH(QString, token);

    CsApiFixture f(_requests, "old", 0);
    QVERIFY(f.ok);
    f.server.enqueue(CannedReply::json(reply));
    // Comparing with an optional keeps "finished and returned false" apart from "did not finish",
    // which a plain truth test would merge.
    QCOMPARE(complete(f.api.registerUser("d", "i", "o", "v", "p", "s")), std::optional<bool>(registered));
    QCOMPARE(f.api.token(), token);

    // An empty token sends no header at all rather than a bare "Bearer ".
    f.server.enqueue(CannedReply::json(envelope(R"({"online":true})")));
    QCOMPARE(complete(f.api.checkServiceOnline()), std::optional<bool>(true));
    const RecordedRequest &next = f.server.requests().last();
    QCOMPARE(next.hasHeader("Authorization"), !token.isEmpty());
    if (!token.isEmpty())
        QCOMPARE(next.header("Authorization"), "Bearer " + token.toUtf8());
}

// The id is looked for in session.id, then session_id, then id. A successful reply overwrites the
// held id with whatever was found, even an unusable one; a refusal leaves it at 5.
void CsApiServiceTest::createSession_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");   // empty: the session is open
    QTest::addColumn<qint64>("sessionId");   // held afterwards; the earlier one is 5

    const QString full = QStringLiteral("目前接待人数已达上限，请稍后再试");
    const QString failed = QStringLiteral("会话创建失败");
    QTest::newRow("session object") << envelope(R"({"session":{"id":7}})") << 200 << "" << Q_INT64_C(7);
    QTest::newRow("session_id") << envelope(R"({"session_id":7})") << 200 << "" << Q_INT64_C(7);
    QTest::newRow("bare id") << envelope(R"({"id":7})") << 200 << "" << Q_INT64_C(7);
    QTest::newRow("session object first") << envelope(R"({"id":9,"session_id":8,"session":{"id":7}})") << 200 << ""
                                          << Q_INT64_C(7);
    // A null session.id counts as absent and the search goes on: 8 from session_id is taken, not 9
    // from id.
    QTest::newRow("session_id before id") << envelope(R"({"id":9,"session_id":8,"session":{"id":null}})") << 200
                                          << "" << Q_INT64_C(8);
    // The server accepted but named no session, so the old id 5 is replaced by 0 and the call
    // reports an error.
    QTest::newRow("no id") << envelope("{}") << 200 << failed << Q_INT64_C(0);
    // Only the stored value shows the difference from the row above: -3 is kept as sent, yet the
    // session does not count as open.
    QTest::newRow("negative id is stored") << envelope(R"({"session_id":-3})") << 200 << failed << Q_INT64_C(-3);
    QTest::newRow("refused with message") << QByteArray(R"({"code":429,"message":"客服繁忙"})") << 200
                                          << QStringLiteral("客服繁忙") << Q_INT64_C(5);
    // Without a message from the server the user is told that all staff are busy. The same text
    // covers code 0 with null data and a code sent as text, since "0" is not the number 0.
    QTest::newRow("refused without message") << QByteArray(R"({"code":1,"data":null})") << 200 << full << Q_INT64_C(5);
    QTest::newRow("code 0 without data") << QByteArray(R"({"code":0,"data":null})") << 200 << full << Q_INT64_C(5);
    QTest::newRow("code as text") << QByteArray(R"({"code":"0","data":{"session_id":7}})") << 200 << full
                                  << Q_INT64_C(5);
    // The body decides, not the HTTP status: a readable envelope with code 0 opens session 7 even
    // under status 500.
    QTest::newRow("status 500 with an envelope") << envelope(R"({"session_id":7})") << 500 << "" << Q_INT64_C(7);
    QTest::newRow("status 503 refusal") << QByteArray(R"({"code":503,"message":"维护中"})") << 503
                                        << QStringLiteral("维护中") << Q_INT64_C(5);
}

void CsApiServiceTest::createSession()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(qint64, sessionId);

    CsApiFixture f(_requests, "tok", 5);
    QVERIFY(f.ok);
    f.server.enqueue(CannedReply::json(reply, status));
    // Two optionals deep: the outer one is empty if the call did not finish, the inner one is
    // empty if the session opened and otherwise holds the error text.
    const auto result = complete(f.api.createSession());
    QVERIFY(result);
    QCOMPARE(result->value_or(QString()), error);
    // Needed besides the line above, where value_or() would make an error with empty text look
    // like success.
    QCOMPARE(result->has_value(), !error.isEmpty());
    QCOMPARE(f.api.sessionId(), sessionId);
}

namespace {
// A Qt message handler is a plain function and cannot capture, so it reaches the running test's
// list through this pointer. It is set only while captureLog() is installed; when null, the text
// is dropped.
QStringList *capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (capturedLog)
        capturedLog->append(text);
}
} // namespace

// Ways in which no usable envelope arrives. Each row of transportFailures_data() names one, and
// the switch in transportFailures() sets it up.
enum Failure { Stall, Refused, HangUp, HtmlPage, HtmlErrorPage, NotUtf8, JsonArray, EmptyBody, OverCap };

void CsApiServiceTest::transportFailures_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");   // empty: any text after the prefix

    // The 300 here is the time limit that transportFailures() gives the fixture; change both
    // together.
    QTest::newRow("no answer in time") << int(Stall) << QStringLiteral("网络错误：timed out after 300 ms");
    QTest::newRow("connection refused") << int(Refused) << QString();
    QTest::newRow("server hangs up") << int(HangUp) << QString();
    QTest::newRow("html page, status 200") << int(HtmlPage) << QString();
    QTest::newRow("html page, status 502") << int(HtmlErrorPage) << QString();
    QTest::newRow("not UTF-8") << int(NotUtf8) << QStringLiteral("网络错误：not UTF-8");
    QTest::newRow("JSON array") << int(JsonArray) << QStringLiteral("网络错误：not JSON object: the top level is an array");
    QTest::newRow("empty body") << int(EmptyBody) << QString();
    // Built from the constant, so the row follows when the cap changes.
    QTest::newRow("over the size cap") << int(OverCap)
                                       << QStringLiteral("网络错误：the reply is larger than %1 bytes")
                                              .arg(CsApiService::kMaxReplyBytes);
}

void CsApiServiceTest::transportFailures()
{
    QFETCH(int, failure);
    QFETCH(QString, message);

    const QString token = QStringLiteral("secret.bearer.token");
    CsApiFixture f(_requests, token, 5, 300ms);
    QVERIFY(f.ok);
    // Declared outside the switch so that the service lives until the call through api has ended.
    // It stays null except for Refused.
    std::unique_ptr<CsApiService> refusedApi;
    CsApiService *api = &f.api;
    switch (failure) {
    case Stall: f.server.enqueue(CannedReply::stall()); break;
    case Refused:
        // The fixture's server is listening, so a refused connection needs a second service aimed
        // at a port where nothing listens.
        refusedApi = std::make_unique<CsApiService>(_requests, QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        api = refusedApi.get();
        break;
    // Always, since Qt tries once more on a connection closed before any answer.
    case HangUp: f.server.setHandler([](const RecordedRequest &) { return CannedReply::close(); }); break;
    case HtmlPage: f.server.enqueue(CannedReply::withContentType("text/html", kHtmlPage)); break;
    case HtmlErrorPage: f.server.enqueue(CannedReply::withContentType("text/html", kHtmlPage, 502)); break;
    // Not valid UTF-8: \xc4 opens a two-byte sequence, but \xe3 is not a continuation byte. The
    // JSON around it is well formed, so the encoding alone is at fault.
    case NotUtf8: f.server.enqueue(CannedReply::json("{\"code\":1,\"message\":\"\xc4\xe3\xba\xc3\"}")); break;
    case JsonArray: f.server.enqueue(CannedReply::json(R"([{"code":0}])")); break;
    case EmptyBody: f.server.enqueue(CannedReply::json("")); break;
    // The spaces alone fill the cap, so the envelope around them pushes the reply over it.
    case OverCap: f.server.enqueue(CannedReply::json(envelope(QByteArray(CsApiService::kMaxReplyBytes, ' ')))); break;
    }

    QStringList log;
    capturedLog = &log;
    // Installed only around the call, so the log holds nothing from the setup.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QElapsedTimer clock;
    clock.start();
    const auto result = complete(api->createSession());
    const qint64 elapsed = clock.elapsed();
    // Restored before the first check: a failing QVERIFY or QCOMPARE returns at once and would
    // leave the handler writing to a list that no longer exists.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;

    QVERIFY(result && result->has_value());
    // The first star opens the "finished" layer, the second the error; the check above makes both
    // valid.
    const QString text = **result;
    if (message.isEmpty())
        QVERIFY2(text.startsWith(kFailurePrefix) && text.size() > kFailurePrefix.size(), qPrintable(text));
    else
        QCOMPARE(text, message);
    // A failure in transport must not disturb the session already held.
    QCOMPARE(f.api.sessionId(), Q_INT64_C(5));
    if (failure == Stall) {
        // Only a lower bound, so a slow machine cannot fail it; giving up too early would.
        QVERIFY(elapsed >= 300);
        QTRY_COMPARE(f.server.openConnections(), 0);   // abandoned, not merely no longer waited for
    }
    // One line for the failure, and the bearer token in none.
    QCOMPARE(log.filter(QStringLiteral("客服请求失败")).size(), 1);
    for (const QString &line : log)
        QVERIFY2(!line.contains(token), qPrintable(line));
}

// Each reply is read by both fetches. The read column tells an empty history from a failed one, a
// difference only fetchMessagesChecked() reports.
void CsApiServiceTest::history_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("read");   // false: the checked fetch reports a failure
    QTest::addColumn<QList<qint64>>("ids");

    const QByteArray three = R"([{"id":1,"content":"a"},{"id":2},{"id":3}])";
    QTest::newRow("messages") << envelope(R"({"messages":)" + three + "}") << true << QList<qint64>{1, 2, 3};
    QTest::newRow("items") << envelope(R"({"items":)" + three + R"(,"total":3})") << true << QList<qint64>{1, 2, 3};
    // A null messages member counts as absent, so items is used. An array in messages wins even
    // when it is empty, as two rows further down shows.
    QTest::newRow("null messages, items") << envelope(R"({"messages":null,"items":[{"id":4}]})") << true
                                          << QList<qint64>{4};
    QTest::newRow("messages over items") << envelope(R"({"messages":[{"id":5}],"items":[{"id":4}]})") << true
                                         << QList<qint64>{5};
    QTest::newRow("empty messages") << envelope(R"({"messages":[],"items":[{"id":4}]})") << true << QList<qint64>{};
    QTest::newRow("neither") << envelope("{}") << true << QList<qint64>{};
    QTest::newRow("non-objects skipped") << envelope(R"({"messages":[7,{"id":8},null]})") << true
                                         << QList<qint64>{8};
    QTest::newRow("refused") << QByteArray(R"({"code":401,"message":"未授权"})") << false << QList<qint64>{};
    QTest::newRow("code 0 without data") << QByteArray(R"({"code":0})") << false << QList<qint64>{};
    // A list of the wrong type is a failure, whereas a missing list is an empty history.
    QTest::newRow("list not an array") << envelope(R"({"messages":{"id":1}})") << false << QList<qint64>{};
    QTest::newRow("html page") << kHtmlPage << false << QList<qint64>{};
}

void CsApiServiceTest::history()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, read);
    QFETCH(QList<qint64>, ids);

    CsApiFixture f(_requests, "tok", 42);
    QVERIFY(f.ok);
    // A handler instead of a queued reply, because two fetches follow and both need the same
    // answer.
    f.server.setHandler([reply](const RecordedRequest &) { return CannedReply::json(reply); });
    const auto idsOf = [](const QList<CsMessage> &messages) {
        QList<qint64> out;
        for (const CsMessage &message : messages)
            out.append(message.id());
        return out;
    };

    const auto checked = complete(f.api.fetchMessagesChecked());
    QVERIFY(checked);
    QCOMPARE(checked->has_value(), read);
    if (read)
        QCOMPARE(idsOf(**checked), ids);

    // The plain fetch cannot tell the two apart, on purpose.
    const auto plain = complete(f.api.fetchMessages());
    QVERIFY(plain);
    // In the failure rows ids is empty, so this also checks that the plain fetch turns a failure
    // into an empty list.
    QCOMPARE(idsOf(*plain), ids);
    // One request for each fetch: neither is repeated, and the second is not answered from the
    // first.
    QCOMPARE(f.newRequests().size(), 2);
}

// Only the JSON value true means online. The number 1, the text "true", a missing member and any
// refusal all read as offline.
void CsApiServiceTest::serviceOnline_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("online");

    QTest::newRow("true") << envelope(R"({"online":true})") << true;
    QTest::newRow("false") << envelope(R"({"online":false})") << false;
    QTest::newRow("number 1") << envelope(R"({"online":1})") << false;
    QTest::newRow("text true") << envelope(R"({"online":"true"})") << false;
    QTest::newRow("missing") << envelope(R"({"status":"online"})") << false;
    QTest::newRow("refused") << QByteArray(R"({"code":1,"data":{"online":true}})") << false;
    QTest::newRow("html page") << kHtmlPage << false;
}

void CsApiServiceTest::serviceOnline()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, online);

    CsApiFixture f(_requests, "tok", 42);
    QVERIFY(f.ok);
    f.server.enqueue(CannedReply::json(reply));
    QCOMPARE(complete(f.api.checkServiceOnline()), std::optional<bool>(online));
}

void CsApiServiceTest::displayContent_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("content");

    QTest::newRow("value") << envelope(R"({"key":"display_content","value":"<p>工作时间 9:00–18:00</p>"})")
                           << QStringLiteral("<p>工作时间 9:00–18:00</p>");
    QTest::newRow("null value") << envelope(R"({"value":null})") << QString();
    QTest::newRow("refused") << QByteArray(R"({"code":404,"message":"未配置","data":{"value":"x"}})") << QString();
    QTest::newRow("html page") << kHtmlPage << QString();
    // A panel as large as a reply may be is still shown; a byte more and the reply is refused.
    const QByteArray frame = envelope(R"({"value":""})");
    // The frame is the reply with an empty value, so frame plus filler is exactly the cap. With a
    // cap of 100 and a frame of 30, the filler would be 70. The letter x takes one byte and needs
    // no JSON escape, so the sum holds.
    const QByteArray filler(CsApiService::kMaxReplyBytes - frame.size(), 'x');
    QTest::newRow("reply at the size cap") << envelope(R"({"value":")" + filler + "\"}") << QString::fromLatin1(filler);
    QTest::newRow("reply one byte over") << envelope(R"({"value":")" + filler + "x\"}") << QString();
}

void CsApiServiceTest::displayContent()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, content);

    CsApiFixture f(_requests, "", 0);
    f.server.enqueue(CannedReply::json(reply));
    // A null and an empty QString compare equal, so rows expecting QString() accept either.
    QCOMPARE(complete(f.api.fetchDisplayContent()), std::optional<QString>(content));
}

void CsApiServiceTest::sendResult_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("id");   // 0: no message comes back

    // The stored message sits under "message" in the data. An id directly in the data, as in the
    // "no message" rows, does not count.
    const QByteArray stored = envelope(R"({"message":{"id":11,"sender_type":"user","content":"hi"}})");
    // Text and image messages must treat replies alike, so both get the same four rows.
    for (const bool image : {false, true}) {
        const char *kind = image ? "image" : "text";
        QTest::addRow("%s, stored", kind) << image << stored << Q_INT64_C(11);
        QTest::addRow("%s, no message", kind) << image << envelope(R"({"id":11})") << Q_INT64_C(0);
        QTest::addRow("%s, refused", kind) << image
                                           << QByteArray(R"({"code":1,"data":{"message":{"id":11}}})")
                                           << Q_INT64_C(0);
        QTest::addRow("%s, html page", kind) << image << kHtmlPage << Q_INT64_C(0);
    }
}

void CsApiServiceTest::sendResult()
{
    QFETCH(bool, image);
    QFETCH(QByteArray, reply);
    QFETCH(qint64, id);

    CsApiFixture f(_requests, "tok", 42);
    QVERIFY(f.ok);
    f.server.enqueue(CannedReply::json(reply));
    const auto sent = complete(image ? f.api.sendImageMessage("image", "/u/p.png", std::nullopt, "/u/p.png")
                                     : f.api.sendMessage("hi"));
    QVERIFY(sent);
    // Checked before the id is read, since an empty optional must not be dereferenced.
    QCOMPARE(sent->has_value(), id != 0);
    if (id != 0)
        QCOMPARE((*sent)->id(), id);
}

// The page may go while a request is under way; the answer must then land nowhere.
void CsApiServiceTest::requestOutlivesService()
{
    FakeHttpServer server;
    CannedReply late = CannedReply::json(envelope(R"({"session_id":7})"));
    // Leaves time to destroy the service after the request has arrived but before the answer goes
    // out.
    late.delay = 200ms;
    server.enqueue(late);
    auto api = std::make_unique<CsApiService>(_requests, server.url());
    // Only starts the call; the outcome appears in result later, while the steps below run.
    const auto result = start(api->createSession());
    // Without this wait the service could be gone before its request was sent, and the case in
    // question would not occur.
    QTRY_COMPARE(server.requests().size(), 1);
    api.reset();
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 5000);
    // The call still ends, so its awaiter is not left hanging, and it reports no error text for a
    // service that is gone.
    QVERIFY(!result->value().has_value());
}

// A chat server (or someone between it and us) that sends the client on to another origin: the request
// may fail, but the other server never sees the bearer token.
void CsApiServiceTest::tokenNeverFollowsARedirectElsewhere()
{
    CsApiFixture chat(_requests, "tok-secret", 42);
    QVERIFY(chat.ok);
    FakeHttpServer elsewhere;
    elsewhere.setHandler([](const RecordedRequest &) { return CannedReply::json(envelope(R"({"value":"x"})")); });
    // One redirect for each of the two calls below, a GET and a POST, since clients may treat the
    // two differently.
    for (int i = 0; i < 2; ++i) {
        CannedReply moved;
        moved.status = 302;
        moved.headers = {{"Location", elsewhere.url(QStringLiteral("api/moved")).toUtf8()}};
        chat.server.enqueue(moved);
    }
    // Asks only that the call finished; its result may be a failure.
    QVERIFY(async_test::complete(chat.api.fetchDisplayContent()).has_value());
    QVERIFY(async_test::complete(chat.api.sendMessage(QStringLiteral("你好"))).has_value());
    QCOMPARE(chat.newRequests().size(), 2);
    // If the redirects are not followed, this list is empty and the loop passes, which is an
    // allowed outcome.
    for (const RecordedRequest &request : elsewhere.requests())
        QVERIFY2(!request.header("Authorization").contains("tok-secret"), request.target.constData());
}

// Supplies main() with an event loop but no GUI. The moc file must be included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CsApiServiceTest)
#include "tst_cs_api_service.moc"
