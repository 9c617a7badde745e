// The chat page's start-up, polls and real-time callbacks against a chat server double over real HTTP.
#include "core/async_test_support.h"
#include "pages/chat_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Access = CustomerServicePageStateTestAccess;
using Role = CustomerServicePageState::PollRole;

namespace {

// Only the poll period is the caller's choice. The other waits are cut to milliseconds so that
// delayed scrolls, the stay-on-top spell and recovery retries all fit inside the five seconds a
// QTRY macro waits by default.
ChatTiming timingWith(std::chrono::milliseconds pollPeriod)
{
    ChatTiming timing;
    timing.pollPeriod = pollPeriod;
    timing.secondScrollDelay = 10ms;
    timing.stayOnTopDuration = 50ms;
    // This is the longest wait in the set, and closeEndsTheSessionFirst measures it: its lower
    // bound of 1900 ms has to move along with this value.
    timing.requestTimeout = 2000ms;
    timing.recoveryDelay = 50ms;
    timing.recoveryDelayMax = 200ms;
    return timing;
}

// A page whose timers never tick on their own unless the test asks for a short period.
struct Page
{
    // The server double is passed by reference and its settings are read here, so tests declare
    // the server before the page, which also makes it outlive the page. With the default of one
    // hour no tick falls inside a test, and request counts can be compared exactly.
    explicit Page(ChatServerDouble &server, std::chrono::milliseconds pollPeriod = 1h)
        : state(view, platform, server.settings(),
                {QStringLiteral("DEV-1"), QStringLiteral("13800138000"), QStringLiteral("专业版"),
                 QStringLiteral("shop.example.com")},
                timingWith(pollPeriod))
    {
    }

    // Starts the page and waits for the start-up to settle on a status other than "connecting", and
    // for the display panel's content unless the start-up is not expected to load it.
    bool start(bool withPanel = true)
    {
        // The page already reports that it is connecting before this call, so the wait below
        // cannot succeed on the untouched initial state. It gives false once five seconds have
        // passed without the condition holding.
        state.initState();
        return QTest::qWaitFor(
            [this, withPanel] { return !state.isConnecting() && (!withPanel || !state.displayContent().isEmpty()); },
            5000);
    }

    // Drives one poll by hand and returns when it has finished, whatever the server answered: a
    // refused history still gives true. False means that the poll itself did not complete.
    bool runPoll()
    {
        // The state goes in as a parameter and not as a capture, because a coroutine lambda's
        // captures die with the temporary lambda while its parameters live in the coroutine frame.
        // The co_return of true gives the caller a value to test for.
        return async_test::complete([](CustomerServicePageState &s) -> QCoro::Task<bool> {
                   co_await Access::poll(s);
                   co_return true;
               }(state))
            .has_value();
    }

    // From now on, each status the strip shows, with "+spinner" while connecting: a passing state can
    // be too short for a test that looks now and then.
    void recordStatuses()
    {
        // Recording hangs on the changed signal, so the status showing at the time of the call is
        // not noted, and an empty list means that no change was signalled since. Using the state
        // as context ends the connection with it.
        QObject::connect(&state, &CustomerServicePageState::changed, &state, [this] {
            const QString shown = state.statusText() + (state.isConnecting() ? "+spinner" : "");
            // Repeats in a row are folded into one entry, as changed is also emitted for other
            // reasons. The same text with and without the spinner counts as two: "X+spinner"
            // followed by "X" gives two entries.
            if (statuses.isEmpty() || statuses.last() != shown)
                statuses.append(shown);
        });
    }

    // Member order matters: the view and the platform are handed to the state in its initialiser
    // and used by it later, so they must be built before it and destroyed after it.
    FakeChatView view;
    FakePlatform platform;
    CustomerServicePageState state;
    QStringList statuses;
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Every test builds its own server and page, so nothing carries over and the order
// of the slots is free.
class ChatLifecycleTest : public QObject
{
    Q_OBJECT
private slots:
    void startupOutcomes_data();
    void startupOutcomes();
    void localFactsGoToRegistration();
    void offlineRetryRunsTheStartUpAgain();
    void pollRules_data();
    void pollRules();
    void failedHistoryLeavesTheConversation();
    void everyThirdTickChecksTheServiceSide();
    void pollFindingOfflineWaitsForTheServiceToReturn();
    void linkCallbacks_data();
    void linkCallbacks();
    void offlineEventThenBackOnlineStartsANewSession();
    void failedRegistrationOnRestartKeepsTheInputBar();
    void lossStartsOverAndKeepsTheConversation_data();
    void lossStartsOverAndKeepsTheConversation();
    void recoveryWaitsGrow_data();
    void recoveryWaitsGrow();
    void sendShowsTheStoredMessageOnce();
    void closeEndsTheSessionFirst();
    void disposeLeavesNothingRunning();
};

// Each row stops the start-up at a different step, and the columns tell what the page shows and
// which timer role it is left with. Values are streamed in the order of the addColumn calls, so a
// new column needs a value at the same place in every row.
void ChatLifecycleTest::startupOutcomes_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("registerAccepted");
    QTest::addColumn<QByteArray>("sessionRefusal");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("serviceOnline");
    QTest::addColumn<Role>("role");
    QTest::addColumn<bool>("displayLoaded");

    // The service check comes before registration, and the display panel is loaded even though
    // nobody is on duty.
    QTest::newRow("service offline") << false << true << QByteArray() << "客服未上班，请稍后再试" << false << false
                                     << Role::OfflineRetry << true;
    // Tried again, with growing waits.
    QTest::newRow("registration refused") << true << false << QByteArray() << "连接失败，请检查网络" << false << true
                                          << Role::RecoveryRetry << false;
    // A refusal to open a session is final for this start-up: the role is None, so no timer tries
    // again. The server's own reason is shown when it gives one, and the next row covers the
    // fallback text.
    QTest::newRow("session refused with a reason")
        << true << true << QByteArray(R"({"code":3,"message":"今日客服已满"})") << "今日客服已满" << false << true
        << Role::None << true;
    QTest::newRow("session refused without a reason")
        << true << true << QByteArray(R"({"code":3})") << "目前接待人数已达上限，请稍后再试" << false << true
        << Role::None << true;
    // A success code alone is not enough: without a session id the page reports a failed creation
    // and does not become ready.
    QTest::newRow("session without an id") << true << true << QByteArray(R"({"code":0,"data":{}})") << "会话创建失败"
                                           << false << true << Role::None << true;
    QTest::newRow("success") << true << true << QByteArray() << "客服为您服务中" << true << true
                             << Role::MessagePoll << true;
}

void ChatLifecycleTest::startupOutcomes()
{
    QFETCH(bool, online);
    QFETCH(bool, registerAccepted);
    QFETCH(QByteArray, sessionRefusal);
    QFETCH(QString, status);
    QFETCH(bool, ready);
    QFETCH(bool, serviceOnline);
    QFETCH(Role, role);
    QFETCH(bool, displayLoaded);

    ChatServerDouble server;
    server.online = online;
    server.registerAccepted = registerAccepted;
    // Rows with an empty byte array become an empty object here, which the double takes as no
    // refusal, as the success row shows.
    server.sessionRefusal = QJsonDocument::fromJson(sessionRefusal).object();
    server.history = ChatServerDouble::greeting();
    Page page(server);
    QCOMPARE(page.state.statusText(), QStringLiteral("正在连接客服..."));
    QVERIFY(page.state.isConnecting());

    // The panel is left out of the wait because the row with the refused registration never loads
    // it, and start() would then run into its time limit.
    QVERIFY(page.start(false));
    QCOMPARE(page.state.statusText(), status);
    QCOMPARE(page.state.isSessionReady(), ready);
    QCOMPARE(page.state.isServiceOnline(), serviceOnline);
    QCOMPARE(page.state.pollRole(), role);
    // The panel may arrive later than the status, hence the retrying comparison. The pause after
    // it gives a surplus request time to reach the server, so that the count proves exactly one
    // load, or none.
    QTRY_COMPARE(page.state.displayContent().isEmpty(), !displayLoaded);
    QTest::qWait(50);
    QCOMPARE(server.count("/api/config/get"), displayLoaded ? 1 : 0);
    QCOMPARE(page.state.messages().size(), ready ? 2 : 0);
    QCOMPARE(page.view.sounds, 0);   // a history is not news
    if (ready)
        QTRY_COMPARE(page.view.scrolls, 2);   // at once, and again once the list is laid out
    QVERIFY(!page.state.api().hasSocket());   // no token, no link
}

void ChatLifecycleTest::localFactsGoToRegistration()
{
    ChatServerDouble server;
    Page page(server);
    local_facts::InterfaceAddresses loopback{true, {QHostAddress("127.0.0.1")}};
    // The link-local IPv6 address stands first on purpose: the page has to pass over it, and over
    // the whole loopback interface, to arrive at 192.168.1.20.
    local_facts::InterfaceAddresses ethernet{false, {QHostAddress("fe80::1"), QHostAddress("192.168.1.20")}};
    // The fakes are filled before start(), since registration is part of the start-up and sends
    // what it finds then.
    page.platform.interfaces = {loopback, ethernet};
    page.platform.os = QStringLiteral("Windows 11 (Build 22631)");
    QVERIFY(page.start());
    const QJsonObject body = server.lastBody("/api/user/register");
    QCOMPARE(body.value("mac_address").toString(), QStringLiteral("DEV-1"));
    QCOMPARE(body.value("phone").toString(), QStringLiteral("13800138000"));
    QCOMPARE(body.value("software_name").toString(), QStringLiteral("专业版"));
    QCOMPARE(body.value("order_domain").toString(), QStringLiteral("shop.example.com"));
    QCOMPARE(body.value("ip_address").toString(), QStringLiteral("192.168.1.20"));
    QCOMPARE(body.value("os_version").toString(), QStringLiteral("Windows 11 (Build 22631)"));

    // A machine that cannot list its interfaces still registers, without an address.
    ChatServerDouble second;
    Page failing(second);
    failing.platform.interfaceError = QStringLiteral("no permission");
    QVERIFY(failing.start());
    // A null QString equals an empty one, so this accepts both a missing field and an empty one.
    QCOMPARE(second.lastBody("/api/user/register").value("ip_address").toString(), QString());
    QCOMPARE(failing.state.statusText(), QStringLiteral("客服为您服务中"));
}

void ChatLifecycleTest::offlineRetryRunsTheStartUpAgain()
{
    ChatServerDouble server;
    server.online = false;
    Page page(server, 60ms);
    QVERIFY(page.start());
    QCOMPARE(page.state.pollRole(), Role::OfflineRetry);
    // Start-up makes one status check, so three or more show that the timer has repeated it at
    // least twice. None of them may get as far as registering, which the next line checks.
    QTRY_VERIFY(server.count("/api/service/service-status") >= 3);
    QCOMPARE(server.count("/api/user/register"), 0);

    // The retry only restarts the sequence; the strip keeps its text until the sequence sets one.
    page.recordStatuses();
    // The recorder is attached before the switch and no events run in between, so the list begins
    // with the very restart that succeeds. Its first entry is the old offline text with the
    // spinner added.
    server.online = true;
    QTRY_COMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
    QCOMPARE(page.statuses, (QStringList{"客服未上班，请稍后再试+spinner", "客服为您服务中"}));
    QVERIFY(page.state.isSessionReady());
    QCOMPARE(page.state.pollRole(), Role::MessagePoll);
    QCOMPARE(server.count("/api/user/register"), 1);
    QCOMPARE(server.sessionsCreated, 1);
}

// Every row starts from the greeting, user message 1 and agent message 2, and gives the server's
// next history page. The changed column stands for two effects at once: the signal and one read
// request.
void ChatLifecycleTest::pollRules_data()
{
    QTest::addColumn<QJsonArray>("next");
    QTest::addColumn<QList<qint64>>("shown");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<bool>("shaken");

    using M = ChatServerDouble;
    using Ids = QList<qint64>;
    const QJsonObject one = M::message(1, "user");
    const QJsonObject two = M::message(2, "service");
    QTest::newRow("unchanged") << QJsonArray{one, two} << Ids{1, 2} << false << 0 << false;
    // A known id with other content is replaced in its place. It counts as a change but makes no
    // sound, because only ids that are new to the list can be news.
    QTest::newRow("older content edited") << QJsonArray{one, M::message(2, "service", "text", false, "edited")}
                                          << Ids{1, 2} << true << 0 << false;
    QTest::newRow("recalled") << QJsonArray{one, M::message(2, "service", "text", true)} << Ids{1, 2} << true << 0
                              << false;
    QTest::newRow("own message") << QJsonArray{one, two, M::message(3, "user")} << Ids{1, 2, 3} << true << 0 << false;
    // The sound goes with the poll and not with the message: ids 3 and 4 both arrive from the
    // agent, yet the count rises by one.
    QTest::newRow("two agent replies, one sound")
        << QJsonArray{one, two, M::message(3, "service"), M::message(4, "service")} << Ids{1, 2, 3, 4} << true << 1
        << false;
    QTest::newRow("agent shake") << QJsonArray{one, two, M::message(3, "service", "shake")} << Ids{1, 2, 3} << true
                                 << 1 << true;
    QTest::newRow("user shake is no shake") << QJsonArray{one, two, M::message(3, "user", "shake")} << Ids{1, 2, 3}
                                            << true << 0 << false;
    // A page of the newest: what is older than it stays.
    QTest::newRow("newest page") << QJsonArray{two, M::message(3, "system")} << Ids{1, 2, 3} << true << 0 << false;
    // Within its range the page is the truth: a message it no longer holds is gone.
    QTest::newRow("deleted on the server") << QJsonArray{one, M::message(3, "user")} << Ids{1, 3} << true << 0
                                           << false;
    // An empty page spans no range and so removes nothing. Compare the row before it, where the
    // page of 1 and 3 spans the missing 2 and drops it, and the newest page of 2 and 3, which
    // begins after 1 and leaves it alone.
    QTest::newRow("empty page") << QJsonArray{} << Ids{1, 2} << false << 0 << false;
}

void ChatLifecycleTest::pollRules()
{
    QFETCH(QJsonArray, next);
    QFETCH(QList<qint64>, shown);
    QFETCH(bool, changed);
    QFETCH(int, sounds);
    QFETCH(bool, shaken);

    ChatServerDouble server;
    server.history = ChatServerDouble::greeting();
    Page page(server);
    QVERIFY(page.start());
    const int readsBefore = server.count("/api/message/read");

    server.history = next;
    QSignalSpy changes(&page.state, &CustomerServicePageState::changed);
    QVERIFY(page.runPoll());
    QCOMPARE(changes.size() > 0, changed);
    // Reads are compared as a difference so that only this poll counts: one request when the list
    // changed, none when it did not.
    QCOMPARE(server.count("/api/message/read") - readsBefore, changed ? 1 : 0);
    QList<qint64> ids;
    for (const CsMessage &m : page.state.messages())
        ids.append(m.id());
    QCOMPARE(ids, shown);
    for (const QJsonValue &m : next) {
        // The ids were compared with the expected list just above, and that list holds every id of
        // the page, so the search finds its entry and the distance from the beginning is a valid
        // index.
        const auto at = std::find(ids.cbegin(), ids.cend(), m["id"].toInteger());
        QCOMPARE(page.state.messages().at(at - ids.cbegin()), CsMessage::fromJson(m.toObject()));
    }
    QCOMPARE(page.view.sounds, sounds);
    if (shaken) {
        // The order is checked as well: the window is shown, focused and then put on top. It comes
        // down again after stayOnTopDuration, 50 ms here, which is why the last call is awaited.
        QCOMPARE(page.view.calls.mid(0, 3), (QStringList{"show", "focus", "onTop"}));
        QTRY_COMPARE(page.view.calls.last(), QStringLiteral("notOnTop"));
    } else {
        QVERIFY(!page.view.calls.contains("onTop"));
    }
}

void ChatLifecycleTest::failedHistoryLeavesTheConversation()
{
    ChatServerDouble server;
    // The history holds an agent shake from the start, so that a page which forgot its list after
    // a failed poll would give itself away by sounding and shaking on the next good one.
    server.history = {ChatServerDouble::message(1, "user"), ChatServerDouble::message(2, "service", "shake")};
    Page page(server);
    QVERIFY(page.start());

    server.historyFails = true;
    QSignalSpy changes(&page.state, &CustomerServicePageState::changed);
    QVERIFY(page.runPoll());
    QCOMPARE(page.state.messages().size(), 2);
    QCOMPARE(changes.size(), 0);

    // The next good poll finds nothing new: no replayed sound, no second shake.
    server.historyFails = false;
    QVERIFY(page.runPoll());
    QCOMPARE(page.view.sounds, 0);
    QVERIFY(page.view.calls.isEmpty());
    QCOMPARE(server.count("/api/message/read"), 0);
}

// A tick that brings the count to a multiple of three also asks for the service status: 2 to 3
// asks, 3 to 4 and 4 to 5 do not, 5 to 6 does. The hour-long period keeps the timer from adding
// checks of its own.
void ChatLifecycleTest::everyThirdTickChecksTheServiceSide()
{
    ChatServerDouble server;
    Page page(server);
    QVERIFY(page.start());
    const int before = server.count("/api/service/service-status");
    const int checksAfterCount[] = {1, 0, 0, 1};   // ticks taking the count from 2, 3, 4 and 5 to the next
    int count = 2;
    for (int expected : checksAfterCount) {
        Access::setPollCount(page.state, count);
        const int checks = server.count("/api/service/service-status");
        QVERIFY(page.runPoll());
        QCOMPARE(server.count("/api/service/service-status") - checks, expected);
        ++count;
    }
    QVERIFY(server.count("/api/service/service-status") > before);
    QCOMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
}

void ChatLifecycleTest::pollFindingOfflineWaitsForTheServiceToReturn()
{
    ChatServerDouble server;
    server.history = {ChatServerDouble::message(1, "user")};
    Page page(server);
    QVERIFY(page.start());
    server.online = false;
    server.history.append(ChatServerDouble::message(2, "service"));
    // With the count at 2 the one poll below is a third tick, the kind that checks the service.
    // Without this it could fetch the history and never notice that the service is offline.
    Access::setPollCount(page.state, 2);
    QVERIFY(page.runPoll());
    QCOMPARE(page.state.statusText(), QStringLiteral("客服暂时离线，等待重新连接..."));
    QVERIFY(!page.state.isServiceOnline());
    QVERIFY(page.state.isSessionReady());   // the input bar stays, no failure banner
    QCOMPARE(page.state.pollRole(), Role::ServiceReturnPoll);
    QVERIFY(!page.state.api().hasSocket());
    // The tick still brought the history.
    QCOMPARE(page.state.messages().size(), 2);
}

// The size column is the length of the list afterwards, starting from the two messages of the
// greeting. Message 2 is already among them, so pushing it again must change nothing. Recall rows
// need only an id.
void ChatLifecycleTest::linkCallbacks_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("sounds");
    QTest::addColumn<bool>("shaken");

    using M = ChatServerDouble;
    QTest::newRow("known id") << "new" << M::message(2, "service") << 2 << false << 0 << false;
    QTest::newRow("own message") << "new" << M::message(3, "user") << 3 << true << 0 << false;
    QTest::newRow("agent reply") << "new" << M::message(3, "service") << 3 << true << 1 << false;
    QTest::newRow("agent shake") << "new" << M::message(3, "service", "shake") << 3 << true << 1 << true;
    QTest::newRow("system notice") << "new" << M::message(3, "system") << 3 << true << 0 << false;
    QTest::newRow("recall unknown id") << "recall" << QJsonObject{{"id", 9}} << 2 << false << 0 << false;
    // Recalled in its place at once, as the next history will show it.
    QTest::newRow("recall known id") << "recall" << QJsonObject{{"id", 2}} << 2 << true << 0 << false;
}

void ChatLifecycleTest::linkCallbacks()
{
    QFETCH(QString, event);
    QFETCH(QJsonObject, message);
    QFETCH(int, size);
    QFETCH(bool, changed);
    QFETCH(int, sounds);
    QFETCH(bool, shaken);

    ChatServerDouble server;
    server.history = ChatServerDouble::greeting();
    Page page(server);
    QVERIFY(page.start());
    // No events are processed between this reading and the comparison below, so the delayed second
    // scroll of the start-up cannot slip in and be taken for a reaction to the callback.
    const int scrolls = page.view.scrolls;
    QSignalSpy changes(&page.state, &CustomerServicePageState::changed);
    if (event == QLatin1String("new"))
        Access::newMessage(page.state, message);
    else
        Access::recalled(page.state, message["id"].toInteger());
    QCOMPARE(page.state.messages().size(), size);
    QCOMPARE(!changes.isEmpty(), changed);
    // Index 1 holds message 2, the one the known recall names. For the unknown id 9 the same line
    // proves that no other message was marked in its stead.
    if (event == QLatin1String("recall"))
        QCOMPARE(page.state.messages().at(1).isRecalled(), changed);
    QCOMPARE(page.view.sounds, sounds);
    // Whether the list follows what arrives is the list's to decide: it knows where the user is reading.
    QCOMPARE(page.view.scrolls, scrolls);
    if (shaken) {
        QCOMPARE(page.view.calls.mid(0, 3), (QStringList{"show", "focus", "onTop"}));
        QTRY_COMPARE(page.view.calls.last(), QStringLiteral("notOnTop"));
    } else {
        QVERIFY(page.view.calls.isEmpty());
    }
}

void ChatLifecycleTest::offlineEventThenBackOnlineStartsANewSession()
{
    ChatServerDouble server;
    Page page(server, 60ms);
    QVERIFY(page.start());
    QCOMPARE(server.sessionsCreated, 1);
    // Seven is more than a count begun afresh would show right after the restart, which lets the
    // last check on the count tell a continued count from a reset one. The running timer may raise
    // it further, hence a lower bound and not an exact value.
    Access::setPollCount(page.state, 7);

    // The server goes offline before the event is delivered. Otherwise the first tick of the
    // return poll would find the service there and open a new session at once.
    server.online = false;
    Access::onlineStatus(page.state, false);
    QCOMPARE(page.state.statusText(), QStringLiteral("客服暂时离线，等待重新连接..."));
    QCOMPARE(page.state.pollRole(), Role::ServiceReturnPoll);
    QVERIFY(!page.state.api().hasSocket());
    // Long enough for two ticks of 60 ms, so the return poll has had its chance to open a session
    // too early.
    QTest::qWait(150);
    QCOMPARE(server.sessionsCreated, 1);   // still offline on the server: the reconnect poll waits

    page.recordStatuses();
    server.online = true;
    QTRY_COMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
    QCOMPARE(page.statuses, (QStringList{"客服已上线，正在重新连接...+spinner", "客服为您服务中"}));
    QCOMPARE(server.sessionsCreated, 2);
    // The double numbers its sessions from 101, so 102 shows that the page has taken over the new
    // session's id and does not go on with the old one.
    QCOMPARE(page.state.api().sessionId(), qint64(102));
    QCOMPARE(page.state.pollRole(), Role::MessagePoll);
    QVERIFY(page.state.pollCount() >= 7);   // the count goes on across start-ups

    // An online report while ready changes only the text and flags.
    Access::onlineStatus(page.state, true);
    QCOMPARE(page.state.pollRole(), Role::MessagePoll);
}

void ChatLifecycleTest::failedRegistrationOnRestartKeepsTheInputBar()
{
    ChatServerDouble server;
    Page page(server, 60ms);
    QVERIFY(page.start());
    Access::onlineStatus(page.state, false);
    server.registerAccepted = false;
    server.online = true;
    QTRY_COMPARE(page.state.statusText(), QStringLiteral("连接失败，请检查网络"));
    QVERIFY(!page.state.isConnecting());
    // Readiness is kept from the earlier session, unlike in a first start-up, where the same
    // refusal leaves the page not ready. The service counts as online because the check before
    // registration succeeded.
    QVERIFY(page.state.isSessionReady());
    QVERIFY(page.state.isServiceOnline());
    // Registration is tried again, after a wait that grows.
    QCOMPARE(page.state.pollRole(), Role::RecoveryRetry);
    // Taken with no events running before registration is allowed again, so the very next attempt
    // is the one that succeeds and the count must rise by exactly one.
    const int registrations = server.count("/api/user/register");
    server.registerAccepted = true;
    QTRY_COMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
    QCOMPARE(server.count("/api/user/register"), registrations + 1);
    QCOMPARE(page.state.pollRole(), Role::MessagePoll);
}

// Refusals with 401, 403 and 400 make the page start over, while 502 leaves it as it was. Each row
// carries the same number as HTTP status and as code in the body, so the rows do not tell which of
// the two decides.
void ChatLifecycleTest::lossStartsOverAndKeepsTheConversation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("lost");

    QTest::newRow("token refused") << 401 << QByteArray(R"({"code":401,"message":"未登录","data":null})") << true;
    QTest::newRow("session unknown") << 403 << QByteArray(R"({"code":403,"message":"无权访问该会话","data":null})")
                                     << true;
    QTest::newRow("session closed") << 400 << QByteArray(R"({"code":400,"message":"会话已结束","data":null})") << true;
    // A passing fault of the server or the way there is no loss: the next poll will do.
    QTest::newRow("server error") << 502 << QByteArray(R"({"code":502,"message":"bad gateway"})") << false;
}

void ChatLifecycleTest::lossStartsOverAndKeepsTheConversation()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, lost);

    ChatServerDouble server;
    server.history = ChatServerDouble::greeting();
    Page page(server);
    QVERIFY(page.start());
    page.state.textController().setText(QStringLiteral("还没发出去"));
    page.recordStatuses();

    server.historyRefusal = CannedReply::json(body, status);
    server.online = false;   // the first attempts find nobody there, and wait longer each time
    QVERIFY(page.runPoll());
    if (!lost) {
        QCOMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
        QCOMPARE(page.state.pollRole(), Role::MessagePoll);
        // Nothing recorded means that the failed poll did not even signal a change, so the user
        // sees no flicker.
        QCOMPARE(page.statuses, QStringList());
        return;
    }
    QCOMPARE(page.state.statusText(), QStringLiteral("连接已断开，正在重新连接…"));
    QVERIFY(page.state.isConnecting());
    QVERIFY(page.state.isRecovering());
    QCOMPARE(page.state.pollRole(), Role::RecoveryRetry);
    QCOMPARE(page.state.messages().size(), 2);
    // Several attempts have to fail before the service returns. The text checked next, and the
    // recorded list further down, which holds one entry for the whole outage, show that failed
    // attempts leave the strip alone.
    QTRY_VERIFY(server.count("/api/service/service-status") >= 4);
    QCOMPARE(page.state.statusText(), QStringLiteral("连接已断开，正在重新连接…"));

    // The service is back: a new session, whose history follows what was on screen.
    server.historyRefusal.reset();
    // The new history is in place before the service comes back, because the first attempt that
    // succeeds reads it. Its only id, 7, lies beyond 1 and 2, so these stay and the list becomes
    // 1, 2, 7.
    server.history = {ChatServerDouble::message(7, "service")};
    server.online = true;
    QTRY_COMPARE(page.state.statusText(), QStringLiteral("客服为您服务中"));
    QCOMPARE(page.statuses, (QStringList{"连接已断开，正在重新连接…+spinner", "客服为您服务中"}));
    QCOMPARE(server.sessionsCreated, 2);
    QCOMPARE(page.state.api().sessionId(), qint64(102));
    QList<qint64> ids;
    for (const CsMessage &m : page.state.messages())
        ids.append(m.id());
    QCOMPARE(ids, (QList<qint64>{1, 2, 7}));
    QCOMPARE(page.state.pollRole(), Role::MessagePoll);
    QVERIFY(!page.state.isRecovering());
    QCOMPARE(page.state.textController().text(), QStringLiteral("还没发出去"));
    QCOMPARE(page.view.sounds, 0);   // the new session's history is not news either
}

// The wait doubles from two seconds and is held at thirty: attempt 3 gives 16, attempt 4 would
// give 32 and gets 30. Attempts count from zero.
void ChatLifecycleTest::recoveryWaitsGrow_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("seconds");
    const int expected[] = {2, 4, 8, 16, 30, 30};
    for (int attempt = 0; attempt < int(std::size(expected)); ++attempt)
        QTest::addRow("attempt %d", attempt) << attempt << expected[attempt];
    // A thousand plain doublings would overflow an integer, so this row makes sure that the limit
    // holds however long the server stays away.
    QTest::newRow("far on") << 1000 << 30;
}

void ChatLifecycleTest::recoveryWaitsGrow()
{
    QFETCH(int, attempt);
    QFETCH(int, seconds);
    // The default timing is used here, not the shortened one of the other tests. The expected
    // seconds are converted because QCOMPARE wants the same type on both sides.
    QCOMPARE(chatRecoveryDelay(attempt, ChatTiming{}), std::chrono::milliseconds(std::chrono::seconds(seconds)));
}

void ChatLifecycleTest::sendShowsTheStoredMessageOnce()
{
    ChatServerDouble server;
    Page page(server);
    QVERIFY(page.start());
    page.state.textController().setText(QStringLiteral("  在吗？ \n"));
    // Started without waiting for its end, as the test has to act while the request is out. By the
    // time start returns, the page is already marked as sending and the box is already empty.
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s._send();
        co_return true;
    }(page.state));
    QVERIFY(page.state.isSending());
    QCOMPARE(page.state.textController().text(), QString());
    // The link brings the stored message before the HTTP reply does.
    Access::newMessage(page.state, ChatServerDouble::message(1001, "user", "text", false, "在吗？"));
    QTRY_VERIFY(!page.state.isSending());
    QCOMPARE(page.state.messages().size(), 1);
    QCOMPARE(page.state.messages().first().content(), QStringLiteral("在吗？"));
    // Both the shown and the sent text are without the surrounding blanks and the line break that
    // were typed.
    QCOMPARE(server.lastBody("/api/message/send").value("content").toString(), QStringLiteral("在吗？"));
    QCOMPARE(page.view.calls.last(), QStringLiteral("focusInput"));

    // Blank text sends nothing and keeps the box as it is.
    page.state.textController().setText(QStringLiteral("   "));
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s._send();
        co_return true;
    }(page.state));
    // Nothing signals that no request was made, so a short pause gives a mistaken one time to
    // arrive. The count is still that of the first message.
    QTest::qWait(50);
    QCOMPARE(server.count("/api/message/send"), 1);
    QCOMPARE(page.state.textController().text(), QStringLiteral("   "));
}

void ChatLifecycleTest::closeEndsTheSessionFirst()
{
    ChatServerDouble server;
    Page page(server);
    QVERIFY(page.start());
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s.closeFromTitleBar();
        co_return true;
    }(page.state));
    // The view is asked to close only after the server has been told, so the body of the close
    // request can be read as soon as this holds.
    QTRY_COMPARE(page.view.calls, QStringList{"close"});
    QCOMPARE(server.lastBody("/api/session/close").value("session_id").toInteger(), 101);

    // An unreachable server holds the window until the request gives up.
    ChatServerDouble stalling;
    stalling.closeStalls = true;
    Page held(stalling);
    QVERIFY(held.start());
    // The clock starts after the start-up, so that it measures the closing alone.
    QElapsedTimer clock;
    clock.start();
    async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s.closeFromTitleBar();
        co_return true;
    }(held.state));
    QTRY_COMPARE_WITH_TIMEOUT(held.view.calls, QStringList{"close"}, 5000);
    // The request gives up after 2000 ms. The bound is a little lower because timers may fire
    // slightly early, yet high enough to show that the window did wait.
    QVERIFY(clock.elapsed() >= 1900);
}

void ChatLifecycleTest::disposeLeavesNothingRunning()
{
    ChatServerDouble server;
    Page page(server, 50ms);
    QVERIFY(page.start());
    // Shows that there is a timer to stop, without which the checks after dispose() would prove
    // nothing.
    QVERIFY(Access::pollTimer(page.state));
    page.state.dispose();
    QCOMPARE(page.state.pollRole(), Role::None);
    QVERIFY(!page.state.api().hasSocket());
    const int requests = server.server.requests().size();
    // Four periods of 50 ms: a timer that survived would have sent further requests by now. The
    // pause also lets timers marked for later deletion go before the children are searched.
    QTest::qWait(200);
    QCOMPARE(server.server.requests().size(), requests);
    QVERIFY(page.state.findChildren<QTimer *>().isEmpty());
}

// Runs with a core application and no GUI, which is enough because the window is a fake that only
// notes its calls. The event loop it provides is what drives the timers and the HTTP traffic.
QTEST_GUILESS_MAIN(ChatLifecycleTest)
#include "tst_chat_lifecycle.moc"
