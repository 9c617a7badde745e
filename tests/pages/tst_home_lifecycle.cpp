#include "home_fakes.h"

#include <QSignalSpy>
#include <QTest>

using Phase = MyHomePageState::Phase;
using Flags = MyHomePageState::PhaseFlags;

namespace {

HomeTiming quickTiming()
{
    HomeTiming timing;
    timing.tickerPeriod = std::chrono::milliseconds(5);
    timing.progressDuration = std::chrono::milliseconds(60);
    timing.blinkHalfPeriod = std::chrono::milliseconds(40);
    return timing;
}

} // namespace

class HomeLifecycleTest : public QObject
{
    Q_OBJECT
private slots:
    void phases_data();
    void phases();
    void startUpState();
    void tickerWrapsAtListLength();
    void progressRunsForwardAndBack();
    void blinkPulsesBetweenBounds();
    void disposeStopsEverything();
    void closeButton_data();
    void closeButton();
};

void HomeLifecycleTest::phases_data()
{
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("progressLayer");

    //                                         creating sim    simDone payment success
    QTest::newRow("selection")             << Flags{false, false, false, false, false} << Phase::Selection << false;
    QTest::newRow("selection, sim done")   << Flags{false, false, true, false, false} << Phase::Selection << false;
    QTest::newRow("order creation")        << Flags{true, false, false, false, false} << Phase::OrderCreation << true;
    QTest::newRow("simulated download")    << Flags{false, true, false, false, false} << Phase::SimulatedDownload << true;
    QTest::newRow("verification")          << Flags{false, true, true, false, false} << Phase::Verification << true;
    QTest::newRow("payment")               << Flags{false, false, false, true, false} << Phase::Payment << false;
    QTest::newRow("payment, re-creating")  << Flags{true, false, false, true, false} << Phase::Payment << false;
    QTest::newRow("pay success")           << Flags{false, false, false, false, true} << Phase::PaySuccess << false;
    QTest::newRow("pay success wins")      << Flags{true, true, true, true, true} << Phase::PaySuccess << false;
}

void HomeLifecycleTest::phases()
{
    QFETCH(Flags, flags);
    QFETCH(Phase, phase);
    QCOMPARE(MyHomePageState::phaseOf(flags), phase);

    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings());
    MyHomePageStateTestAccess::setFlags(state, flags);
    QCOMPARE(state.phase(), phase);
    QTEST(state.showsProgressLayer(), "progressLayer");
}

void HomeLifecycleTest::startUpState()
{
    FakeHomeView view;
    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    QSignalSpy changed(&state, &MyHomePageState::changed);
    state.initState();

    QCOMPARE(state.phase(), Phase::Selection);
    QVERIFY(state.versions().isEmpty());
    QVERIFY(!state.selectedVersion());
    QVERIFY(state.isActivateEnabled());
    QCOMPARE(state.softPrice(), QString("27.00"));
    QCOMPARE(state.couponSoftPrice(), QString("27.00"));
    QVERIFY(state.canShowCoupon());
    QVERIFY(!state.isCouponUsed());
    QVERIFY(view.preventClose);
    QVERIFY(view.closeHandler);
    QCOMPARE(state.deviceId(), QString("0A:1B:2C:3D:4E:5F"));
    QVERIFY(changed.count() >= 1);
}

void HomeLifecycleTest::tickerWrapsAtListLength()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    QCOMPARE(MyHomePageState::tickerNotes(),
             (QStringList{"付款后将自动下载安装程序", "手机号码是找回订单的凭证", "已购订单可在「我的订单」中再次下载",
                          "安装问题可联系在线客服"}));
    state.initState();
    QCOMPARE(state.tickerText(), QString("付款后将自动下载安装程序"));

    QList<int> seen;
    connect(&state, &MyHomePageState::changed, this, [&] { seen.append(state.tickerIndex()); });
    QTRY_VERIFY(seen.size() >= 5);
    QCOMPARE(seen.mid(0, 5), (QList<int>{1, 2, 3, 0, 1}));
}

void HomeLifecycleTest::progressRunsForwardAndBack()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    state.initState();
    QCOMPARE(state.progressValue(), 0.0);

    // Nothing to reset at 0.
    MyHomePageStateTestAccess::resetProgress(state);
    QCOMPARE(state.progressValue(), 0.0);

    QSignalSpy changed(&state, &MyHomePageState::changed);
    MyHomePageStateTestAccess::forwardProgress(state);
    QTRY_COMPARE(state.progressValue(), 1.0);
    QVERIFY2(changed.count() >= 2, "every animation step asks for a rebuild");

    MyHomePageStateTestAccess::resetProgress(state);
    QTRY_COMPARE(state.progressValue(), 0.0);

    // Reversing in mid-run goes back from where it is, not from the end.
    MyHomePageStateTestAccess::forwardProgress(state);
    QTRY_VERIFY(state.progressValue() > 0.2);
    MyHomePageStateTestAccess::resetProgress(state);
    const qreal turnedAt = state.progressValue();
    QVERIFY(turnedAt < 1.0);
    QTRY_COMPARE(state.progressValue(), 0.0);
}

void HomeLifecycleTest::blinkPulsesBetweenBounds()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    qreal low = 2, high = -1;
    connect(&state, &MyHomePageState::blinkChanged, this, [&](qreal opacity) {
        low = std::min(low, opacity);
        high = std::max(high, opacity);
    });
    state.initState();
    QTRY_VERIFY(low < 0.4 && high > 0.9);
    QVERIFY(low >= 0.3 - 1e-9);
    QVERIFY(high <= 1.0 + 1e-9);
}

void HomeLifecycleTest::disposeStopsEverything()
{
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    state.initState();
    const QList<QObject *> running = MyHomePageStateTestAccess::timersAndAnimations(state);
    QVERIFY(!running.contains(nullptr));

    state.dispose();
    for (QObject *object : MyHomePageStateTestAccess::timersAndAnimations(state))
        QCOMPARE(object, nullptr);
    QVERIFY(!view.closeHandler);

    QSignalSpy changed(&state, &MyHomePageState::changed);
    QSignalSpy blink(&state, &MyHomePageState::blinkChanged);
    QTest::qWait(60);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(blink.count(), 0);
    state.dispose();   // a second call is harmless
}

void HomeLifecycleTest::closeButton_data()
{
    QTest::addColumn<bool>("intercepting");
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<int>("destroyed");

    QTest::newRow("selection") << true << Flags{} << 1;
    QTest::newRow("payment") << true << Flags{false, false, false, true, false} << 1;
    QTest::newRow("pay success stays open") << true << Flags{false, false, false, false, true} << 0;
    QTest::newRow("interception off: the window closes by itself") << false << Flags{} << 0;
}

void HomeLifecycleTest::closeButton()
{
    QFETCH(bool, intercepting);
    QFETCH(Flags, flags);
    FakeHomeView view;
    FakePlatform platform;
    MyHomePageState state(view, platform, offlineSettings(), quickTiming());
    state.initState();
    view.preventClose = intercepting;
    MyHomePageStateTestAccess::setFlags(state, flags);
    view.closeHandler();
    QTEST(view.destroyed, "destroyed");
}

QTEST_GUILESS_MAIN(HomeLifecycleTest)
#include "tst_home_lifecycle.moc"
