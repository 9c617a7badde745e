// The history poll against what the real-time link brings meanwhile: one poll out at a time, an answer
// older than a push neither drops nor revives anything, each agent message sounds once; and closing
// from the title bar after the page has gone.
#include "core/async_test_support.h"
#include "pages/chat_fakes.h"
#include "pages/home_fakes.h"

#include <QLoggingCategory>
#include <QTest>

using namespace std::chrono_literals;
using Access = CustomerServicePageStateTestAccess;
using M = ChatServerDouble;

namespace {

ChatTiming quietTiming()
{
    ChatTiming timing;
    timing.pollPeriod = 1h;
    timing.secondScrollDelay = 10ms;
    timing.stayOnTopDuration = 50ms;
    timing.requestTimeout = 2000ms;
    return timing;
}

struct Page
{
    explicit Page(ChatServerDouble &server)
        : state(view, platform, server.settings(), {QStringLiteral("DEV-1"), {}, {}, {}}, quietTiming())
    {
    }

    bool start()
    {
        state.initState();
        return QTest::qWaitFor([this] { return state.isSessionReady() && !state.displayContent().isEmpty(); }, 5000);
    }

    // Starts one poll and returns once its history request has reached the server.
    bool startSlowPoll(ChatServerDouble &server)
    {
        const int before = server.count("/api/message/history");
        async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
            co_await Access::poll(s);
            co_return true;
        }(state));
        return QTest::qWaitFor([&] { return server.count("/api/message/history") > before; }, 5000);
    }

    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const CsMessage &m : state.messages())
            out.append(m.id());
        return out;
    }

    FakeChatView view;
    FakePlatform platform;
    CustomerServicePageState state;
};

// The conversation trace a soak reads to tell lost and doubled messages: its lines, in order, while it
// lives; everything else still goes to the usual handler.
class ConversationTrace
{
public:
    ConversationTrace()
    {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("torvane.chat.conversation.debug=true"));
        previous() = qInstallMessageHandler(&ConversationTrace::handle);
    }
    ~ConversationTrace()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }
    qsizetype count(const QString &line) const { return lines().count(line); }

private:
    static QStringList &lines()
    {
        static QStringList kept;
        return kept;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (QLatin1String(context.category) == QLatin1String("torvane.chat.conversation"))
            lines().append(text);
        else if (previous())
            previous()(type, context, text);
    }
};

} // namespace

class ChatPollMergeTest : public QObject
{
    Q_OBJECT
private slots:
    void tickWhilePollIsOutSkips();
    void pushDuringSlowPollStaysAndSoundsOnce_data();
    void pushDuringSlowPollStaysAndSoundsOnce();
    void recallDuringSlowPollHolds();
    void closeAfterDisposeLeavesTheWindowAlone();
};

void ChatPollMergeTest::tickWhilePollIsOutSkips()
{
    ChatServerDouble server;
    server.history = M::greeting();
    Page page(server);
    QVERIFY(page.start());
    server.historyDelay = 300ms;
    const int pollsBefore = page.state.pollCount();
    QVERIFY(page.startSlowPoll(server));
    const int requests = server.count("/api/message/history");

    QVERIFY(async_test::complete([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await Access::poll(s);
        co_return true;
    }(page.state)));
    QTRY_VERIFY(!Access::pollInFlight(page.state));
    QCOMPARE(server.count("/api/message/history"), requests);
    QCOMPARE(page.state.pollCount(), pollsBefore + 1);

    // Once the answer is in, the next tick polls again.
    server.historyDelay = 0ms;
    QVERIFY(page.startSlowPoll(server));
    QTRY_VERIFY(!Access::pollInFlight(page.state));
}

void ChatPollMergeTest::pushDuringSlowPollStaysAndSoundsOnce_data()
{
    QTest::addColumn<QJsonArray>("answer");   // what the slow poll brings
    QTest::addColumn<QList<qint64>>("ids");   // the list afterwards
    QTest::addColumn<int>("sounds");          // over the push, the slow poll and the poll after it

    QTest::newRow("answer older than the push")
        << QJsonArray{M::message(1, "user"), M::message(2, "service")} << QList<qint64>{1, 2, 3} << 1;
    QTest::newRow("answer holding the push")
        << QJsonArray{M::message(1, "user"), M::message(2, "service"), M::message(3, "service")}
        << QList<qint64>{1, 2, 3} << 1;
    QTest::newRow("answer with another reply the link missed")
        << QJsonArray{M::message(1, "user"), M::message(2, "service"), M::message(4, "service")}
        << QList<qint64>{1, 2, 3, 4} << 2;
}

void ChatPollMergeTest::pushDuringSlowPollStaysAndSoundsOnce()
{
    QFETCH(QJsonArray, answer);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, sounds);

    ConversationTrace trace;
    ChatServerDouble server;
    server.history = M::greeting();
    Page page(server);
    QVERIFY(page.start());
    QCOMPARE(page.view.sounds, 0);

    server.history = answer;
    server.historyDelay = 300ms;
    QVERIFY(page.startSlowPoll(server));
    Access::newMessage(page.state, M::message(3, "service"));
    QCOMPARE(page.view.sounds, 1);
    QList<QList<qint64>> seen;
    QObject::connect(&page.state, &CustomerServicePageState::changed, &page.state, [&] { seen.append(page.ids()); });
    QTRY_VERIFY(!Access::pollInFlight(page.state));
    QCOMPARE(page.ids(), ids);
    for (const QList<qint64> &shown : seen)
        QVERIFY2(shown.contains(3), "the pushed message vanished for a while");

    // The server catches up; nothing sounds a second time.
    server.historyDelay = 0ms;
    QJsonArray full;
    for (qint64 id : ids)
        full.append(M::message(id, id == 1 ? "user" : "service"));
    server.history = full;
    QVERIFY(page.startSlowPoll(server));
    QTRY_VERIFY(!Access::pollInFlight(page.state));
    QCOMPARE(page.ids(), ids);
    QCOMPARE(page.view.sounds, sounds);
    // The trace says each message entered the conversation once, whichever channels brought it, and
    // counts the sounds the view played.
    for (qint64 id : ids)
        QCOMPARE(trace.count(QStringLiteral("shown %1 %2").arg(id).arg(id == 1 ? "user" : "service")), 1);
    QCOMPARE(trace.count(QStringLiteral("sound")), sounds);
}

void ChatPollMergeTest::recallDuringSlowPollHolds()
{
    ChatServerDouble server;
    server.history = {M::message(1, "user"), M::message(2, "service"), M::message(3, "service")};
    Page page(server);
    QVERIFY(page.start());

    // The push shows the recall at once, in the message's place; the slower answer, which still holds the
    // message as it was, does not undo it.
    server.historyDelay = 300ms;
    QVERIFY(page.startSlowPoll(server));
    Access::recalled(page.state, 3);
    QCOMPARE(page.ids(), (QList<qint64>{1, 2, 3}));
    QVERIFY(page.state.messages().last().isRecalled());
    QTRY_VERIFY(!Access::pollInFlight(page.state));
    QCOMPARE(page.ids(), (QList<qint64>{1, 2, 3}));
    QVERIFY(page.state.messages().last().isRecalled());

    // The server's copy marked as recalled changes nothing, and sounds nothing.
    server.historyDelay = 0ms;
    server.history = {M::message(1, "user"), M::message(2, "service"), M::message(3, "service", "text", true)};
    QVERIFY(page.startSlowPoll(server));
    QTRY_VERIFY(!Access::pollInFlight(page.state));
    QCOMPARE(page.ids(), (QList<qint64>{1, 2, 3}));
    QVERIFY(page.state.messages().last().isRecalled());
    QCOMPARE(page.view.sounds, 0);
}

// The window closed another way while the session was being ended: nothing may be asked of it afterwards.
void ChatPollMergeTest::closeAfterDisposeLeavesTheWindowAlone()
{
    ChatServerDouble server;
    server.closeStalls = true;
    Page page(server);
    QVERIFY(page.start());
    const auto closed = async_test::start([](CustomerServicePageState &s) -> QCoro::Task<bool> {
        co_await s.closeFromTitleBar();
        co_return true;
    }(page.state));
    QTRY_COMPARE(server.count("/api/session/close"), 1);
    page.state.dispose();
    QTRY_VERIFY(closed->has_value());
    letPass(20ms, 3);
    QVERIFY(!page.view.calls.contains("close"));
}

QTEST_GUILESS_MAIN(ChatPollMergeTest)
#include "tst_chat_poll_merge.moc"
