/*
 * Follows the page state from start to disposal, with a fake view that records what it is asked to
 * do and a fake platform in place of the system. initState() loads the local files, starts the
 * ticker and gives the view its close handler; dispose() stops the ticker and takes the handler
 * back. Tests that need a later phase jump there through MyHomePageStateTestAccess instead of
 * buying something. The offline settings keep the catalogue from arriving, so the page shows its
 * starting values.
 */
#include "home_fakes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Phase = MyHomePageState::Phase;

namespace {

// A ticker step every 5 ms lets a test see a full round of the notes in a fraction of a second.
HomeTiming quickTiming()
{
    HomeTiming timing;
    timing.tickerPeriod = std::chrono::milliseconds(5);
    return timing;
}

} // namespace

class HomeLifecycleTest : public QObject
{
    Q_OBJECT
private slots:
    void startUpState();
    void progressLayerOnlyWhileCreating_data();
    void progressLayerOnlyWhileCreating();
    void tickerWrapsAtListLength();
    void disposeStopsEverything();
    void closeButton_data();
    void closeButton();
};

void HomeLifecycleTest::startUpState()
{
    FakeHomeView view;
    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    // Connected before initState(), because the change to be counted is sent during that call.
    QSignalSpy changed(&state, &MyHomePageState::changed);
    state.initState();

    QCOMPARE(state.phase(), Phase::Selection);
    // The event loop has not run since initState(), so no reply can have come in: the prices below
    // are the ones the page starts with.
    QVERIFY(state.versions().isEmpty());
    QVERIFY(!state.selectedVersion());
    QVERIFY(state.isActivateEnabled());
    QCOMPARE(state.softPrice(), QString("27.00"));
    QCOMPARE(state.couponSoftPrice(), QString("27.00"));
    QVERIFY(state.canShowCoupon());
    QVERIFY(!state.isCouponUsed());
    QVERIFY(view.preventClose);
    QVERIFY(view.closeHandler);
    // The adapter's six bytes become upper-case hex pairs joined by colons, 0a1b2c3d4e5f giving
    // 0A:1B:2C:3D:4E:5F.
    QCOMPARE(state.deviceId(), QString("0A:1B:2C:3D:4E:5F"));
    QVERIFY(changed.count() >= 1);
}

void HomeLifecycleTest::progressLayerOnlyWhileCreating_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("layer");
    QTest::addColumn<bool>("activateEnabled");
    QTest::newRow("selection") << Phase::Selection << false << true;
    QTest::newRow("order creation") << Phase::OrderCreation << true << false;
    QTest::newRow("payment") << Phase::Payment << false << false;
    QTest::newRow("pay success") << Phase::PaySuccess << false << false;
}

// initState() is left out on purpose: both answers must follow from the phase alone.
void HomeLifecycleTest::progressLayerOnlyWhileCreating()
{
    QFETCH(Phase, phase);
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    MyHomePageStateTestAccess::enterPhase(state, phase);
    QCOMPARE(state.phase(), phase);
    QTEST(state.showsProgressLayer(), "layer");
    QTEST(state.isActivateEnabled(), "activateEnabled");
}

void HomeLifecycleTest::tickerWrapsAtListLength()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    QCOMPARE(MyHomePageState::tickerNotes(),
             (QStringList{"付款后将自动下载安装程序", "手机号码是找回订单的凭证", "可在「我的订单」再次下载",
                          "安装问题可联系在线客服"}));
    state.initState();
    QCOMPARE(state.tickerText(), QString("付款后将自动下载安装程序"));

    // The ticker moves on by itself, without asking the whole page to be rebuilt.
    QList<int> seen;
    int rebuilds = 0;
    connect(&state, &MyHomePageState::tickerChanged, this, [&] { seen.append(state.tickerIndex()); });
    connect(&state, &MyHomePageState::changed, this, [&] { ++rebuilds; });
    QTRY_VERIFY(seen.size() >= 5);
    // Index 0 is on show from the start, so the first signal reports 1. With four notes the step
    // after 3 goes back to 0. Only the first five values are compared, because further ticks may
    // already have arrived.
    QCOMPARE(seen.mid(0, 5), (QList<int>{1, 2, 3, 0, 1}));
    QCOMPARE(rebuilds, 0);
}

void HomeLifecycleTest::disposeStopsEverything()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    state.initState();
    QVERIFY(MyHomePageStateTestAccess::tickerTimer(state).isActive());

    state.dispose();
    QVERIFY(!MyHomePageStateTestAccess::tickerTimer(state).isActive());
    QVERIFY(!view.closeHandler);

    // The catalogue request was still on its way to a closed port: its failure must not reach the page.
    QSignalSpy changed(&state, &MyHomePageState::changed);
    QSignalSpy ticker(&state, &MyHomePageState::tickerChanged);
    letPass(std::chrono::milliseconds(5), 6);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(ticker.count(), 0);
    QVERIFY(view.errorDialogs.isEmpty());
    state.dispose();   // a second call is harmless
}

// The two counts tell the outcomes apart: a popup keeps the window open, while destroyed = 1 means
// the page closed it. Both are 0 when interception is off, because then the handler has nothing to
// do.
void HomeLifecycleTest::closeButton_data()
{
    QTest::addColumn<bool>("intercepting");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("shownBefore");   // "coupon_shown.txt" says true
    QTest::addColumn<int>("popups");
    QTest::addColumn<int>("destroyed");

    QTest::newRow("selection, first time: coupon") << true << Phase::Selection << false << 1 << 0;
    QTest::newRow("selection, coupon shown in an earlier run") << true << Phase::Selection << true << 0 << 1;
    QTest::newRow("creating an order counts as before buying") << true << Phase::OrderCreation << false << 1 << 0;
    QTest::newRow("pay success, nothing downloading: the window closes") << true << Phase::PaySuccess << false << 0 << 1;
    QTest::newRow("interception off: the window closes by itself") << false << Phase::Selection << false << 0 << 0;
}

void HomeLifecycleTest::closeButton()
{
    QFETCH(bool, intercepting);
    QFETCH(Phase, phase);
    QFETCH(bool, shownBefore);
    FakeHomeView view;
    FakePlatform platform;
    // Written before initState(), which is when the coupon files are read.
    if (shownBefore) {
        QFile shown(QDir(platform.documents).filePath("coupon_shown.txt"));
        QVERIFY(shown.open(QIODevice::WriteOnly));
        shown.write("true");
    }
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    state.initState();
    // Must come after initState(), which switches interception on and would overwrite the value of
    // the row.
    view.preventClose = intercepting;
    MyHomePageStateTestAccess::enterPhase(state, phase);
    view.closeHandler();
    // The size is cast because QTEST compares it with an int column, and the types have to match
    // exactly.
    QTEST(int(view.couponPopups.size()), "popups");
    QTEST(view.destroyed, "destroyed");
}

QTEST_GUILESS_MAIN(HomeLifecycleTest)
#include "tst_home_lifecycle.moc"
