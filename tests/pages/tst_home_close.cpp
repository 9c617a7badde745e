// The window's close button, decided by what the page shows: the installer download's question, the
// retention coupon once before buying and again on a full-price payment panel, while its offer lasts.
#include "scripted_shop.h"

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;

namespace {

QByteArray fileContent(const FakePlatform &platform, const QString &name)
{
    QFile file(QDir(platform.documents).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A clock the test moves by hand, shared by the page's coupon offer.
struct ManualClock
{
    std::shared_ptr<std::chrono::milliseconds> now = std::make_shared<std::chrono::milliseconds>(0);
    std::function<std::chrono::milliseconds()> function() const
    {
        return [now = now] { return *now; };
    }
};

} // namespace

class HomeCloseTest : public QObject
{
    Q_OBJECT
private slots:
    void paymentRows_data();
    void paymentRows();
    void firstCloseOffersCouponOnce();
    void claimInPaymentRecreatesWithCoupon();
    void expiredOfferIsNotOfferedAgain_data();
    void expiredOfferIsNotOfferedAgain();
    void paySuccessStaysOpen();
};

void HomeCloseTest::paymentRows_data()
{
    QTest::addColumn<QString>("listPrice");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("coupon");
    QTest::newRow("full price: coupon") << "27.00" << "27.00" << true;
    QTest::newRow("list price without decimals: texts differ") << "27" << "27.00" << false;
    QTest::newRow("discounted: nothing more to offer") << "27.00" << "17.00" << false;
}

void HomeCloseTest::paymentRows()
{
    QFETCH(QString, listPrice);
    QFETCH(QString, price);
    QFETCH(bool, coupon);
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(0, "TV1", price, listPrice));
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);

    // Rows in the payment panel look at the prices only, never at whether a coupon was shown before.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), coupon ? 1 : 0);
    QCOMPARE(page.view.destroyed, coupon ? 0 : 1);
    if (coupon) {
        page.view.closeHandler();
        QCOMPARE(page.view.couponPopups.size(), 2);   // at every close click while the price is full
    }
}

void HomeCloseTest::firstCloseOffersCouponOnce()
{
    ScriptedShop shop;
    ShopPage page(shop);
    QTRY_VERIFY(!page.state->versions().isEmpty());
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 0);
    // Written at once, before anything is claimed.
    QCOMPARE(fileContent(page.platform, "coupon_shown.txt"), QByteArray("true"));
    QVERIFY(!page.state->canShowCoupon());

    // A second close ends the program, even with the popup still open.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 1);
}

void HomeCloseTest::claimInPaymentRecreatesWithCoupon()
{
    ScriptedShop shop;
    shop.creates = {CannedReply::json(orderReply(0, "TV1", "27.00", "27.00")),
                    CannedReply::json(orderReply(0, "TV2", "17.00", "27.00"))};
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->orderId(), QString("TV1"));
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);

    page.view.couponPopups.first().claim();
    QVERIFY(page.state->isCouponUsed());
    QCOMPARE(fileContent(page.platform, "coupon_used.txt"), QByteArray("true"));
    QCOMPARE(page.view.couponPopupsClosed, 1);
    QCOMPARE(page.view.toasts.last(), (FakeHomeView::ShownToast{"领取成功", HomeView::Toast::Success}));
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    QVERIFY(shop.of("action=create").last().body.contains(R"("coupon":"1")"));
    QCOMPARE(page.state->couponSoftPrice(), QString("17.00"));

    // The order on screen is discounted now: the next close ends the program.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 1);
}

void HomeCloseTest::expiredOfferIsNotOfferedAgain_data()
{
    QTest::addColumn<bool>("inPayment");
    QTest::newRow("before buying") << false;
    QTest::newRow("full-price payment panel") << true;
}

void HomeCloseTest::expiredOfferIsNotOfferedAgain()
{
    QFETCH(bool, inPayment);
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(0, "TV1", "27.00", "27.00"));
    ManualClock clock;
    HomeTiming timing = quickTiming();
    timing.coupon.clock = clock.function();
    ShopPage page(shop, true, QString(), timing);
    QTRY_VERIFY(!page.state->versions().isEmpty());

    // The offer began with a popup earlier in the run and its five minutes are over.
    page.state->couponOffer().opened();
    *clock.now += 5min;
    QVERIFY(page.state->couponOffer().isExpired());
    if (inPayment) {
        page.activateWith("13800138000");
        QTRY_COMPARE(page.state->phase(), Phase::Payment);
    }
    page.view.closeHandler();
    QVERIFY(page.view.couponPopups.isEmpty());
    QCOMPARE(page.view.destroyed, 1);
}

void HomeCloseTest::paySuccessStaysOpen()
{
    ScriptedShop shop;
    ShopPage page(shop);
    MyHomePageStateTestAccess::enterPhase(*page.state, Phase::PaySuccess);
    page.view.closeHandler();
    QCOMPARE(page.view.destroyed, 0);
    QVERIFY(page.view.couponPopups.isEmpty());
    QVERIFY(page.view.dialogs.isEmpty());
}

QTEST_GUILESS_MAIN(HomeCloseTest)
#include "tst_home_close.moc"
