// Orders that overlap: a new order while another is on its way or on screen, a code paid after it
// left the screen, answers that come late. Driven through the page's order objects against a
// scripted shop that answers each order on its own.
#include "scripted_shop.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;

namespace {

// Every query of every order that the shop has seen, by order number.
int queriesFor(const ScriptedShop &shop, const QString &orderId)
{
    return shop.count(QByteArray("order_no=") + orderId.toUtf8());
}

// Nothing more is polled from here on (of one order, when it is named): whatever was on its way has
// come in, then the count stands.
void expectNoPolling(const ScriptedShop &shop, const QString &orderId = QString())
{
    const QByteArray what = orderId.isEmpty() ? QByteArray("action=query") : "order_no=" + orderId.toUtf8();
    const auto period = quickTiming().order.watchPeriod;
    letPass(period);
    const int queries = shop.count(what);
    letPass(period, 4);
    QCOMPARE(shop.count(what), queries);
}

// The order is still being asked about, now and then.
void expectWatched(const ScriptedShop &shop, const QString &orderId)
{
    const int asked = queriesFor(shop, orderId);
    QTRY_VERIFY(queriesFor(shop, orderId) >= asked + 2);
}

bool toasted(const FakeHomeView &view, const QString &text)
{
    return std::any_of(view.toasts.begin(), view.toasts.end(), [&](const auto &toast) { return toast.text == text; });
}

CannedReply slow(CannedReply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

} // namespace

class OrderRacesTest : public QObject
{
    Q_OBJECT
private slots:
    void secondRecreateWhileOneIsOnItsWay();
    void backWhileRecreationIsOnItsWay();
    void oldCodePaidAfterRecreate();
    void backThenLatePollAnswer();
    void codeNeverShownIsNotWatched();
    void watchingEnds();
    void stalledCreateGivesUp();
    void recreationKeepsTheCoupon();
    void olderCodePaidAfterAnother_data();
    void olderCodePaidAfterAnother();
};

void OrderRacesTest::secondRecreateWhileOneIsOnItsWay()
{
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), slow(CannedReply::json(orderReply(0, "TV2")), 150ms),
                    CannedReply::json(orderReply(0, "TV3"))};
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);

    page.state->recreateOrder();
    page.state->recreateOrder();   // a second tap while the first is on its way does nothing
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    QCOMPARE(shop.count("action=create"), 2);
    QCOMPARE(page.state->phase(), Phase::Payment);
    // Only the order on screen is polled closely.
    letPass(quickTiming().order.pollPeriod, 2);
    const int before = queriesFor(shop, "TV2");
    letPass(quickTiming().order.pollPeriod, 4);
    QVERIFY(queriesFor(shop, "TV2") >= before + 2);
}

void OrderRacesTest::backWhileRecreationIsOnItsWay()
{
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), slow(CannedReply::json(orderReply(0, "TV2")), 150ms)};
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    page.state->recreateOrder();
    QTRY_COMPARE(shop.count("action=create"), 2);
    page.state->returnToSelection();
    QCOMPARE(page.state->phase(), Phase::Selection);

    // The abandoned order's answer, whenever it comes, opens no panel and starts no polling.
    letPass(50ms, 5);
    QCOMPARE(page.state->phase(), Phase::Selection);
    QCOMPARE(queriesFor(shop, "TV2"), 0);
    QVERIFY(page.view.toasts.isEmpty());
}

void OrderRacesTest::oldCodePaidAfterRecreate()
{
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), CannedReply::json(orderReply(0, "TV2", "49.00"))};
    ShopPage page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->orderId(), QString("TV1"));
    page.state->recreateOrder();
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));

    // The buyer had already scanned the first code and pays it now.
    shop.queries.insert("TV1", CannedReply::json(queryReply(1, "TV1")));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(paid.count(), 1);
    QCOMPARE(page.state->delivery()->order().orderId, QString("TV1"));
    QCOMPARE(page.state->delivery()->order().downloadUrl, QString("http://d.example/TV1.exe"));
    QCOMPARE(page.state->delivery()->order().versionName, QString("标准版"));
    QTRY_COMPARE(shop.count("action=bind_phone"), 1);
    QVERIFY(shop.of("action=bind_phone").first().body.contains(R"("order_no":"TV1")"));
    // The paid order is asked about no more. The newer one's code was on screen, so it is watched
    // behind the pay-success view like any code left earlier, though no longer every poll period.
    expectNoPolling(shop, "TV1");
    expectWatched(shop, "TV2");
    QCOMPARE(paid.count(), 1);
}

void OrderRacesTest::backThenLatePollAnswer()
{
    ScriptedShop shop;
    // Each answer takes longer than the poll period: there is always one on its way.
    shop.query = slow(CannedReply::json(queryReply(0)), 60ms);
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), CannedReply::json(orderReply(0, "TV2"))};
    ShopPage page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QTRY_VERIFY(queriesFor(shop, "TV1") >= 2);
    page.state->returnToSelection();

    // The buyer picks again and pays the new order; the old one's late answers say "unpaid".
    page.state->activate();
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    shop.queries.insert("TV2", slow(CannedReply::json(queryReply(1, "TV2")), 60ms));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(page.state->delivery()->order().orderId, QString("TV2"));
    expectNoPolling(shop, "TV2");
    // The first code is still watched, and its answers keep saying "unpaid".
    expectWatched(shop, "TV1");
    QCOMPARE(paid.count(), 1);
    QCOMPARE(page.state->phase(), Phase::PaySuccess);
}

void OrderRacesTest::codeNeverShownIsNotWatched()
{
    ScriptedShop shop;
    QJsonObject withoutCode = QJsonDocument::fromJson(orderReply(0, "TV1")).object();
    QJsonObject data = withoutCode.value("data").toObject();
    data.insert("payUrl", "");
    withoutCode.insert("data", data);
    shop.create = CannedReply::json(QJsonDocument(withoutCode).toJson(QJsonDocument::Compact));
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->payUrl(), QString());
    page.state->returnToSelection();
    // Nobody can have paid a code that never appeared.
    expectNoPolling(shop);
}

void OrderRacesTest::watchingEnds()
{
    ScriptedShop shop;
    HomeTiming timing = quickTiming();
    timing.order.watchDuration = 150ms;
    ShopPage page(shop, true, QString(), timing);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    page.state->returnToSelection();
    QTRY_VERIFY(queriesFor(shop, "TV1") > 0);
    // After its time the watch is over: the order object is gone, and with it every query.
    QTRY_VERIFY(page.state->findChildren<OrderSession *>().isEmpty());
    expectNoPolling(shop);
}

void OrderRacesTest::stalledCreateGivesUp()
{
    ScriptedShop shop;
    shop.create = CannedReply::stall();
    HomeTiming timing = quickTiming();
    timing.order.shop.createOrder = 200ms;
    ShopPage page(shop, true, QString(), timing);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error fetching data: "));
    page.activateWith("13800138000");
    QVERIFY(page.state->showsProgressLayer());
    QTRY_COMPARE(page.view.toasts.size(), 1);
    QCOMPARE(page.view.toasts.first(), (FakeHomeView::ShownToast{"网络请求失败，请重试", HomeView::Toast::Failure}));
    QVERIFY(!page.state->showsProgressLayer());
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(page.state->isActivateEnabled());
}

void OrderRacesTest::recreationKeepsTheCoupon()
{
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1", "49.00", "59.00")),
                    CannedReply::json(orderReply(0, "TV2", "49.00", "59.00"))};
    shop.catalogue = CannedReply::json(R"({"code":0,"data":[{"id":7,"name":"旗舰版","price":"59.00"}]})");
    FakePlatform platform;
    QFile used(QDir(platform.documents).filePath("coupon_used.txt"));
    QVERIFY(used.open(QIODevice::WriteOnly));
    used.write("true");
    used.close();

    FakeHomeView view;
    Settings settings = offlineSettings();
    settings.shopBaseUrl = shop.server.url();
    MyHomePageState state(view, platform, settings, quickTiming());
    state.initState();
    QVERIFY(state.isCouponUsed());
    QTRY_VERIFY(!state.versions().isEmpty());
    state.phoneController().setText("13800138000");
    state.activate();
    QTRY_COMPARE(state.orderId(), QString("TV1"));
    QCOMPARE(state.couponSoftPrice(), QString("49.00"));

    // "微信支付" asks for the same order again, coupon and all: the price on screen stays what it was.
    state.recreateOrder();
    QTRY_COMPARE(state.orderId(), QString("TV2"));
    const QList<RecordedRequest> creates = shop.of("action=create");
    QCOMPARE(creates.size(), 2);
    QVERIFY(creates.at(0).body.contains(R"("coupon":"1")"));
    QCOMPARE(creates.at(1).body, creates.at(0).body);
    QCOMPARE(state.couponSoftPrice(), QString("49.00"));
    QCOMPARE(state.softPrice(), QString("59.00"));
}

void OrderRacesTest::olderCodePaidAfterAnother_data()
{
    QTest::addColumn<bool>("backToMain");
    QTest::newRow("during the other's pay-success") << false;
    QTest::newRow("after 返回主页") << true;
}

void OrderRacesTest::olderCodePaidAfterAnother()
{
    QFETCH(bool, backToMain);
    const auto notice = QStringLiteral("另一笔订单已付款，可在“我的订单”中下载");
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), CannedReply::json(orderReply(0, "TV2", "49.00"))};
    ShopPage page(shop);
    page.view.leaveAnswer = true;
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->orderId(), QString("TV1"));
    page.state->recreateOrder();
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));

    // The code on screen is paid first.
    shop.queries.insert("TV2", CannedReply::json(queryReply(1, "TV2")));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(page.state->delivery()->order().orderId, QString("TV2"));
    QTRY_COMPARE(shop.count("action=bind_phone"), 1);
    if (backToMain) {
        page.state->returnToMain();
        QTRY_COMPARE(page.state->phase(), Phase::Selection);
    }
    // The code left earlier is still watched, behind the pay-success view and after it.
    expectWatched(shop, "TV1");

    // Whoever scanned it pays it as well.
    shop.queries.insert("TV1", CannedReply::json(queryReply(1, "TV1")));
    if (backToMain) {
        // Nothing else going on: it opens its own pay-success.
        QTRY_COMPARE(paid.count(), 2);
        QCOMPARE(page.state->phase(), Phase::PaySuccess);
        QCOMPARE(page.state->delivery()->order().orderId, QString("TV1"));
        QVERIFY(!toasted(page.view, notice));
    } else {
        // The buyer is in the middle of the other delivery, which stays; the notice says where this one waits.
        QTRY_VERIFY(toasted(page.view, notice));
        QVERIFY(page.view.toasts.contains(FakeHomeView::ShownToast{notice, HomeView::Toast::Success}));
        QCOMPARE(paid.count(), 1);
        QCOMPARE(page.state->phase(), Phase::PaySuccess);
        QCOMPARE(page.state->delivery()->order().orderId, QString("TV2"));
    }
    // Either way it is bound to the number, so "我的订单" finds it by phone as well as by device.
    QTRY_COMPARE(shop.count("action=bind_phone"), 2);
    QVERIFY(shop.of("action=bind_phone").last().body.contains(R"("order_no":"TV1")"));
    expectNoPolling(shop);
}

QTEST_GUILESS_MAIN(OrderRacesTest)
#include "tst_order_races.moc"
