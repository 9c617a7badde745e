// The window's close button, decided by what the page shows: the installer download's question, the
// retention coupon once before buying and again on a full-price payment panel, while its offer lasts and
// nothing has been bought; otherwise the window closes.
#include "scripted_shop.h"

#include "pages/home/close_action.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;

// Lets CloseAction values be stored in a test data column.
Q_DECLARE_METATYPE(CloseAction)

namespace {

// A missing file reads as "(none)", which is how a test shows that nothing was recorded.
QByteArray fileContent(const FakePlatform &platform, const QString &name)
{
    QFile file(QDir(platform.documents).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A clock the test moves by hand, shared by the page's coupon offer.
struct ManualClock
{
    // Shared, so that a clock function already handed out sees every later change made through
    // this pointer.
    std::shared_ptr<std::chrono::milliseconds> now = std::make_shared<std::chrono::milliseconds>(0);
    std::function<std::chrono::milliseconds()> function() const
    {
        // Captures a copy of the pointer rather than this, so the function stays valid even if it
        // outlives the ManualClock.
        return [now = now] { return *now; };
    }
};

} // namespace

// The slots drive a whole page through its view's closeHandler and read the outcome from the fake
// view: popups offered, dialogs asked, window destroyed. The last one skips the page and asks
// closeAction() directly.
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
    void closeButton_data();
    void closeButton();
    void paidWhilePopupOpenClosesIt();
    void claimAfterTheDeadlineClaimsNothing_data();
    void claimAfterTheDeadlineClaimsNothing();
    void closeRules_data();
    void closeRules();
};

void HomeCloseTest::paymentRows_data()
{
    QTest::addColumn<QString>("listPrice");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("coupon");
    QTest::newRow("full price: coupon") << "27.00" << "27.00" << true;
    // Full price is decided by comparing the two texts, so "27" and "27.00" count as different and
    // the window closes, although the amounts are equal.
    QTest::newRow("list price without decimals: texts differ") << "27" << "27.00" << false;
    QTest::newRow("discounted: nothing more to offer") << "27.00" << "17.00" << false;
}

void HomeCloseTest::paymentRows()
{
    QFETCH(QString, listPrice);
    QFETCH(QString, price);
    QFETCH(bool, coupon);
    ScriptedShop shop;
    // The price to pay comes before the list price in orderReply, the reverse of the columns'
    // order.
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

// Closes before anything is bought, where the popup comes once, unlike on a full-price payment
// panel.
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
    // The shown mark takes effect in this run too, not only at the next start.
    QVERIFY(!page.state->canShowCoupon());

    // A second close ends the program, even with the popup still open.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 1);
}

void HomeCloseTest::claimInPaymentRecreatesWithCoupon()
{
    ScriptedShop shop;
    // Answers for two orders in turn: the first at full price, the one made after the claim at
    // 17.00.
    shop.creates = {CannedReply::json(orderReply(0, "TV1", "27.00", "27.00")),
                    CannedReply::json(orderReply(0, "TV2", "17.00", "27.00"))};
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->orderId(), QString("TV1"));
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);

    // The claim marks the coupon as used, writes the file, closes the popup and shows the toast
    // before it returns. Only the new order has to be waited for.
    page.view.couponPopups.first().claim();
    QVERIFY(page.state->isCouponUsed());
    QCOMPARE(fileContent(page.platform, "coupon_used.txt"), QByteArray("true"));
    QCOMPARE(page.view.couponPopupsClosed, 1);
    QCOMPARE(page.view.toasts.last(), (FakeHomeView::ShownToast{"领取成功", HomeView::Toast::Success}));
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    // The replacement order has to ask for the coupon; the lower price in the scripted reply would
    // appear either way.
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
    // The clock must be in the timing before the page is built from it.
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

// Crosses seven window states with three states of the offer, 21 rows in all. The window texts are
// more than labels: closeButton() picks its setup by comparing them and their beginnings and
// endings, so a text changed here must be changed there too.
void HomeCloseTest::closeButton_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QString>("close");
    // One window with the outcome expected for each state of the offer: "coupon" for the popup,
    // "asks" for the question about leaving, "closes" for the end of the window.
    struct Row
    {
        const char *window;
        const char *fresh, *expired, *used;
    };
    const Row rows[] = {
        {"selection", "coupon", "closes", "closes"},
        {"order creation", "coupon", "closes", "closes"},
        // With the coupon claimed the order is made with it, so the panel shows a discount.
        {"payment", "coupon", "closes", "closes"},
        {"pay success, downloading", "asks", "asks", "asks"},
        {"pay success, downloaded", "closes", "closes", "closes"},
        {"after a purchase", "closes", "closes", "closes"},
        {"bought on this computer before", "closes", "closes", "closes"},
    };
    for (const Row &row : rows) {
        QTest::addRow("%s, offer fresh", row.window) << row.window << "fresh" << row.fresh;
        QTest::addRow("%s, offer expired", row.window) << row.window << "expired" << row.expired;
        QTest::addRow("%s, coupon used", row.window) << row.window << "used" << row.used;
    }
}

void HomeCloseTest::closeButton()
{
    QFETCH(QString, window);
    QFETCH(QString, offer);
    QFETCH(QString, close);
    ScriptedShop shop;
    const bool used = offer == "used";
    // A claimed coupon makes the order cost 17.00 against a list price of 27.00, which is what
    // makes the payment panel count as discounted.
    shop.create = CannedReply::json(orderReply(0, "TV1", used ? "17.00" : "27.00", "27.00"));
    // "after a purchase" goes through the same paid order first and only then returns to the
    // selection.
    const bool paid = window.startsWith("pay success") || window == "after a purchase";
    if (paid) {
        // Paid at once, its installer served by the shop: slowly enough to be caught downloading, or at once.
        const QJsonObject data{{"orderId", "TV1"},          {"payUrl", "http://pay.example/TV1"},
                               {"payStatus", 1},            {"softPrice", "27.00"},
                               {"couponSoftPrice", "27.00"}, {"video_url", "http://v.example/TV1"},
                               {"download_url", shop.server.url("files/setup.exe")}};
        shop.create = CannedReply::json(QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact));
        // A stalled reply keeps the download running for as long as the test needs; the other paid
        // rows get 4096 bytes and can finish.
        shop.installer = window.endsWith("downloading") ? CannedReply::stall()
                                                       : CannedReply::withContentType("application/octet-stream", QByteArray(4096, 'x'));
    }
    // Without an answer the page stays in order creation, where the close button can be tried.
    if (window == "order creation")
        shop.create = CannedReply::stall();
    // A product listed by the shop as already bought is what sets this window apart from the plain
    // selection.
    if (window == "bought on this computer before")
        shop.list = CannedReply::json(R"({"code":0,"data":[{"productName":"专业版","download_url":"http://d/2.exe"}]})");
    ManualClock clock;
    HomeTiming timing = quickTiming();
    timing.coupon.clock = clock.function();
    ShopPage page(shop, true, QString(), timing, [used](FakePlatform &platform) {
        // Claimed in an earlier run.
        if (used) {
            // Written while the platform is being prepared, so that the page finds the claim as it
            // starts; the check after loading confirms that it did.
            QFile file(QDir(platform.documents).filePath("coupon_used.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("true");
        }
    });
    QTRY_VERIFY(!page.state->versions().isEmpty());
    QCOMPARE(page.state->isCouponUsed(), used);
    // The offer is opened and outlived without any popup, leaving the popup count at 0 for the
    // checks below.
    if (offer == "expired") {
        page.state->couponOffer().opened();
        *clock.now += 5min;
    }

    if (window == "order creation") {
        page.activateWith("13800138000");
        // Checked at once rather than waited for, as the stalled order keeps the page in this
        // phase.
        QCOMPARE(page.state->phase(), Phase::OrderCreation);
    } else if (window == "payment") {
        page.activateWith("13800138000");
        QTRY_COMPARE(page.state->phase(), Phase::Payment);
        // Makes sure the panel shows what the row is about: a discount if the coupon was used,
        // equal prices if not.
        QCOMPARE(page.state->couponSoftPrice() != page.state->softPrice(), used);
    } else if (paid) {
        page.activateWith("13800138000");
        QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
        if (window.endsWith("downloading"))
            QTRY_VERIFY(page.state->delivery()->isDownloading());
        else
            QTRY_COMPARE(page.state->delivery()->downloadButton(), Delivery::Button::Completed);
        // The download has completed by this point, so no question about a running one can come up
        // after the return.
        if (window == "after a purchase") {
            page.state->returnToMain();
            QCOMPARE(page.state->phase(), Phase::Selection);
        }
    } else if (window == "bought on this computer before") {
        // The bought version being selected is the sign that the page has taken in the shop's
        // list.
        QTRY_COMPARE(page.state->selectedVersion().value_or(QString()), QString("专业版"));
    }

    // The question is answered with no, so in the "asks" rows the window must still be there
    // afterwards.
    page.view.leaveAnswer = false;
    page.view.closeHandler();
    // The three checks belong together: for each row one of popup, question and closing happens
    // and the other two do not.
    QCOMPARE(page.view.couponPopups.size(), close == "coupon" ? 1 : 0);
    QCOMPARE(page.view.dialogs.contains("leave?"), close == "asks");
    QCOMPARE(page.view.destroyed, close == "closes" ? 1 : 0);
    // Whatever it offered, closing claimed nothing.
    QCOMPARE(page.state->isCouponUsed(), used);
}

// The popup is closed by the payment, not by a click, and without claiming the coupon.
void HomeCloseTest::paidWhilePopupOpenClosesIt()
{
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(0, "TV1", "27.00", "27.00"));
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    page.view.closeHandler();
    QVERIFY(page.view.couponPopupOpen);

    // The buyer scanned the code before the popup came up: once paid there is nothing left to offer.
    shop.queries.insert("TV1", CannedReply::json(queryReply(1, "TV1")));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QVERIFY(!page.view.couponPopupOpen);
    QVERIFY(!page.state->isCouponUsed());
    page.view.closeHandler();
    // Still the one popup from before: the close click after paying offers no other.
    QCOMPARE(page.view.couponPopups.size(), 1);
}

void HomeCloseTest::claimAfterTheDeadlineClaimsNothing_data()
{
    QTest::addColumn<bool>("inPayment");
    QTest::newRow("before buying") << false;
    QTest::newRow("full-price payment panel") << true;
}

// The popup is still open and its button can still be pressed, so the claim itself has to check
// the deadline.
void HomeCloseTest::claimAfterTheDeadlineClaimsNothing()
{
    QFETCH(bool, inPayment);
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(0, "TV1", "27.00", "27.00"));
    ManualClock clock;
    HomeTiming timing = quickTiming();
    timing.coupon.clock = clock.function();
    ShopPage page(shop, true, QString(), timing);
    if (inPayment) {
        page.activateWith("13800138000");
        QTRY_COMPARE(page.state->phase(), Phase::Payment);
    } else {
        QTRY_VERIFY(!page.state->versions().isEmpty());
    }
    // This close opens the offer with the clock at 0, so the five minutes added below end it
    // exactly.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);

    // Pressed after the deadline, before the popup's next tick greyed the button.
    *clock.now += 5min;
    page.view.couponPopups.first().claim();
    QVERIFY(!page.state->isCouponUsed());
    QCOMPARE(fileContent(page.platform, "coupon_used.txt"), QByteArray("(none)"));
    QVERIFY(page.view.toasts.isEmpty());
    // The late claim also leaves the popup open.
    QCOMPARE(page.view.couponPopupsClosed, 0);
    // Gives an order sent by mistake time to reach the shop; counted at once, it could be missed.
    letPass(20ms);
    // The one order in the payment row is the one made on entering the panel.
    QCOMPARE(shop.count("action=create"), inPayment ? 1 : 0);
}

// The rules themselves, for what the page table above cannot reach cheaply.
void HomeCloseTest::closeRules_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("facts");
    QTest::addColumn<CloseAction>("action");
    // With the new order failed, the panel still shows the full price. What was used or shown
    // before does not matter there, as the next row confirms for a popup from an earlier run.
    QTest::newRow("payment at full price after a claim whose new order failed")
        << Phase::Payment << "full price, used" << CloseAction::OfferCouponInPayment;
    QTest::newRow("payment at full price, popup shown in an earlier run")
        << Phase::Payment << "full price, shown" << CloseAction::OfferCouponInPayment;
    // Having bought outweighs the full price, so no coupon is offered on top of a purchase.
    QTest::newRow("payment at full price after buying earlier in this run")
        << Phase::Payment << "full price, bought" << CloseAction::Close;
    QTest::newRow("selection, popup shown in an earlier run") << Phase::Selection << "shown" << CloseAction::Close;
    QTest::newRow("pay success with nothing else to go by") << Phase::PaySuccess << "" << CloseAction::Close;
    // Both facts hold at once, and the question about the download wins over the coupon.
    QTest::newRow("a running download comes first") << Phase::Payment << "downloading, full price"
                                                     << CloseAction::AskThenClose;
}

void HomeCloseTest::closeRules()
{
    QFETCH(Phase, phase);
    QFETCH(QString, facts);
    // Empty parts are skipped, so an empty text gives no words. A fact below becomes true only if
    // its exact word is in the row: "full price, used" sets fullPrice and couponUsed and leaves
    // the other three false.
    const QStringList words = facts.split(", ", Qt::SkipEmptyParts);
    CloseFacts given;
    given.phase = phase;
    given.downloading = words.contains("downloading");
    given.bought = words.contains("bought");
    given.couponShown = words.contains("shown");
    given.couponUsed = words.contains("used");
    given.fullPrice = words.contains("full price");
    QTEST(closeAction(given), "action");
}

QTEST_GUILESS_MAIN(HomeCloseTest)
#include "tst_home_close.moc"
