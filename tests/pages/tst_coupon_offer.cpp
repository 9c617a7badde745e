// The coupon's amount from the shop's probe, and the offer's one deadline, kept across restarts.
#include "core/async_test_support.h"
#include "coupon_clock.h"
#include "scripted_shop.h"

#include "pages/home/coupon_amount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace std::chrono_literals;

namespace {

// The offer's record sits in the platform's appData folder, while coupon_shown.txt is looked for
// in its documents folder.
const QString kOfferFile = QStringLiteral("coupon_offer.txt");

// A file that cannot be opened reads as "(none)", so a missing file stays distinct from an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Changes the coupon probe's limit alone; the other timeouts keep the values ShopTimeouts starts
// with.
ShopTimeouts probeDeadline(std::chrono::milliseconds deadline)
{
    ShopTimeouts timeouts;
    timeouts.couponProbe = deadline;
    return timeouts;
}

} // namespace

// QTest runs the slots in the order declared, feeding each from its _data twin where there is one.
// They build up from the bare price calculation, through a probe against a fake server and the
// same probe started by a page, to the offer's countdown within one run and then across two.
class CouponOfferTest : public QObject
{
    Q_OBJECT
private slots:
    void amountFromPrices_data();
    void amountFromPrices();
    void amountFromProbe_data();
    void amountFromProbe();
    void probeGivesUpAtItsDeadline();
    void deletingTheOwnerEndsTheProbe();
    void pageProbesTheSelectedVersion();
    void pageClosingEndsItsProbe();
    void oneDeadlineForEveryPopup();
    void offerAcrossRestarts_data();
    void offerAcrossRestarts();
};

void CouponOfferTest::amountFromPrices_data()
{
    QTest::addColumn<double>("listPrice");
    QTest::addColumn<double>("discounted");
    QTest::addColumn<QString>("amount");
    QTest::newRow("ten off") << 27.0 << 17.0 << "10";
    QTest::newRow("half a yuan") << 27.0 << 17.5 << "9.5";
    QTest::newRow("one off, whole") << 27.0 << 26.0 << "1";
    QTest::newRow("one decimal") << 27.0 << 22.1 << "4.9";
    // In doubles 19.9 - 9.9 comes out a hair below 10, so cutting off after the cents would show
    // 9.99. The result has to be rounded to cents.
    QTest::newRow("cents the doubles blur") << 19.9 << 9.9 << "10";
    QTest::newRow("cents kept") << 27.0 << 22.05 << "4.95";
    // From here on the "10" is the fallback, not a difference: 0, then -10, then 0.004, which
    // rounds to no cents at all.
    QTest::newRow("no discount") << 27.0 << 27.0 << "10";
    QTest::newRow("discounted above list") << 17.0 << 27.0 << "10";
    QTest::newRow("less than a cent") << 27.0 << 26.996 << "10";
}

void CouponOfferTest::amountFromPrices()
{
    QFETCH(double, listPrice);
    QFETCH(double, discounted);
    QTEST(coupon_amount::fromPrices(listPrice, discounted), "amount");
}

// The fallback "10" is also the true result for 27 and 17, so the amount alone does not tell a
// refused answer from a good one. The logged column marks the rows where the probe has to report a
// failure.
void CouponOfferTest::amountFromProbe_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("logged");   // "获取优惠券金额失败: …"
    // A fragment without its outer braces: each row puts its own code in front and the closing
    // brace behind, so the prices stay the same while the code or the status varies.
    const QByteArray prices = R"("data":{"softPrice":"27.00","couponSoftPrice":"17.00"})";
    QTest::newRow("27 / 17 as texts") << 200 << R"({"code":0,)" + prices + "}" << "10" << false;
    QTest::newRow("27 / 17.5 as numbers") << 200 << QByteArray(R"({"code":0,"data":{"softPrice":27,"couponSoftPrice":17.5}})")
                                          << "9.5" << false;
    QTest::newRow("27 / 27") << 200 << QByteArray(R"({"code":0,"data":{"softPrice":"27","couponSoftPrice":"27.00"}})")
                             << "10" << false;
    QTest::newRow("discounted above list")
        << 200 << QByteArray(R"({"code":0,"data":{"softPrice":"17.00","couponSoftPrice":"27.00"}})") << "10" << false;
    // The reply itself is in order, with code 0 and a data object, so an unusable price leads to
    // the fallback without counting as a failed probe.
    QTest::newRow("list price not a number")
        << 200 << QByteArray(R"({"code":0,"data":{"softPrice":"abc","couponSoftPrice":"17.00"}})") << "10" << false;
    QTest::newRow("code not 0") << 200 << R"({"code":1,)" + prices + "}" << "10" << true;
    // The code must be the number 0; the text "0" is refused like any other code.
    QTest::newRow("code 0 as text") << 200 << R"({"code":"0",)" + prices + "}" << "10" << true;
    QTest::newRow("no data") << 200 << QByteArray(R"({"code":0})") << "10" << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << "10" << true;
    QTest::newRow("status 500") << 500 << R"({"code":0,)" + prices + "}" << "10" << true;
}

void CouponOfferTest::amountFromProbe()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, logged);
    FakeHttpServer server;
    server.enqueue(CannedReply::json(body, status));
    // Has to be announced before the fetch starts. QTest fails the test if the message never
    // arrives.
    if (logged)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^获取优惠券金额失败: "));
    // The test object is the parent, yet the probe is expected to delete itself once it has
    // answered; the QPointer turns null when that happens.
    auto *probe = new CouponAmountProbe(server.url(), probeDeadline(2s), this);
    QPointer<CouponAmountProbe> watch(probe);
    const std::optional<QString> amount = async_test::complete(probe->fetch("1", "0A:1B:2C:3D:4E:5F"));
    // Ends the test before the dereference below if the fetch produced no amount.
    QVERIFY(amount);
    QTEST(*amount, "amount");
    // One request even in the failing rows: the probe does not try again.
    QCOMPARE(server.requests().size(), 1);
    // Answered, the probe goes.
    QTRY_VERIFY(!watch);
}

// The server accepts the request and never replies, so the 300 ms limit is what ends the fetch.
void CouponOfferTest::probeGivesUpAtItsDeadline()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::stall());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^获取优惠券金额失败: timed out"));
    auto *probe = new CouponAmountProbe(server.url(), probeDeadline(300ms), this);
    QElapsedTimer waited;
    waited.start();
    const std::optional<QString> amount = async_test::complete(probe->fetch("1", QString()));
    QCOMPARE(amount, std::optional<QString>("10"));
    // A lower bound only: an early failure would give the same "10", and the elapsed time shows
    // that the probe did wait.
    QVERIFY2(waited.elapsed() >= 300, qPrintable(QString::number(waited.elapsed())));
}

void CouponOfferTest::deletingTheOwnerEndsTheProbe()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::stall());
    auto owner = std::make_unique<QObject>();
    // The 30 s limit lies far beyond the 1 s and 2 s waits below, so a timeout cannot be what ends
    // this fetch.
    auto *probe = new CouponAmountProbe(server.url(), probeDeadline(30s), owner.get());
    const auto amount = async_test::start(probe->fetch("1", QString()));
    // Waits until the request is really on its way; otherwise the deletion could come before there
    // was a connection to give up.
    QTRY_COMPARE(server.openConnections(), 1);
    // Deletes the probe too, as a child of the owner, so the raw pointer must not be used from
    // here on. The started amount lives apart from it and can still be read.
    owner.reset();
    // At once, quietly, and the connection is given up rather than left to the server.
    QTRY_COMPARE_WITH_TIMEOUT(amount->value_or(QString()), QString("10"), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
}

void CouponOfferTest::pageProbesTheSelectedVersion()
{
    ScriptedShop shop;
    // Discounted price first, then list price: 27.00 - 17.50 is the 9.5 expected below.
    shop.create = CannedReply::json(orderReply(0, "TV1", "17.50", "27.00"));
    ShopPage page(shop);
    // The versions come from the shop's catalogue, so one can be selected only after that has
    // loaded.
    QTRY_VERIFY(!page.state->versions().isEmpty());
    page.state->selectVersion("专业版");
    QObject popup;
    const std::optional<QString> amount = async_test::complete(page.state->fetchCouponAmount(&popup));
    QCOMPARE(amount, std::optional<QString>("9.5"));
    const QList<RecordedRequest> probes = shop.of("action=create");
    QCOMPARE(probes.size(), 1);
    // The whole body is compared, key order included. The probe asks for an order with the coupon
    // although no phone was entered, and its software_id is that of the version selected above.
    QCOMPARE(probes.first().body,
             QByteArray(R"({"phone":"","software_id":"2","coupon":"1","device_id":"0A:1B:2C:3D:4E:5F"})"));
}

void CouponOfferTest::pageClosingEndsItsProbe()
{
    ScriptedShop shop;
    shop.create = CannedReply::stall();
    ShopPage page(shop);
    QTRY_VERIFY(!page.state->versions().isEmpty());
    // Owned by nobody but the page.
    const auto amount = async_test::start(page.state->fetchCouponAmount(nullptr));
    // The request must have reached the shop before the connections are counted, or the count
    // would miss it.
    QTRY_COMPARE(shop.count("action=create"), 1);
    // The probe's request holds one of them: a new one, or one the catalogue left open in the shared manager.
    const int open = shop.server.openConnections();
    // What the window does first when it closes.
    page.state->dispose();
    // An unfinished fetch reads as an empty text here, so the wait ends only when closing has
    // completed it with the fallback.
    QTRY_COMPARE_WITH_TIMEOUT(amount->value_or(QString()), QString("10"), 1000);
    // Compared with the earlier count rather than with 0, because connections left from the
    // catalogue may stay open.
    QTRY_COMPARE_WITH_TIMEOUT(shop.server.openConnections(), open - 1, 2000);
}

// Follows one 300 s offer on a hand-moved clock, from before its first popup to an hour past its
// end.
void CouponOfferTest::oneDeadlineForEveryPopup()
{
    ManualClock clock;
    CouponOffer offer(clock.timing());
    // Time before the first popup does not count.
    clock.advance(10min);
    QVERIFY(!offer.hasBegun());
    QCOMPARE(offer.remainingSeconds(), 300);
    QVERIFY(!offer.isExpired());

    offer.opened();
    QCOMPARE(offer.remainingSeconds(), 300);
    clock.advance(2min);
    // A second popup joins the first one's deadline instead of starting its own.
    offer.opened();
    QCOMPARE(offer.remainingSeconds(), 180);
    // Seconds are rounded up: with 179.6 s left the countdown still says 180, and at exactly 179 s
    // it says 179.
    clock.advance(400ms);
    QCOMPARE(offer.remainingSeconds(), 180);
    clock.advance(600ms);
    QCOMPARE(offer.remainingSeconds(), 179);

    // 121 s are gone by now, so this stops 1 ms short of the end. Rounding up shows 1, which keeps
    // 0 for an offer that has really expired.
    clock.advance(179s - 1ms);
    QCOMPARE(offer.remainingSeconds(), 1);
    QVERIFY(!offer.isExpired());
    clock.advance(1ms);
    QCOMPARE(offer.remainingSeconds(), 0);
    QVERIFY(offer.isExpired());
    // Opening again after the end does not start a new five minutes.
    offer.opened();
    clock.advance(1h);
    QCOMPARE(offer.remainingSeconds(), 0);
    QVERIFY(offer.isExpired());
}

void CouponOfferTest::offerAcrossRestarts_data()
{
    QTest::addColumn<QByteArray>("left");          // in the program's data folder at start
    QTest::addColumn<int>("wallMinutes");          // the wall clock since the earlier run's popup
    QTest::addColumn<int>("remaining");            // seconds the popup counts down from; -1: no popup
    // A null array means that no file is written, unlike the "empty" row, whose file exists with
    // nothing in it. The earlier-run text is a marker for the test, not file content.
    const QByteArray none, earlierRun("<earlier run>");
    QTest::newRow("no file") << none << 0 << 300;
    QTest::newRow("opened 1 min ago") << earlierRun << 1 << 240;
    // The limit itself counts as over: 300 s less 5 min leaves nothing, so no popup comes.
    QTest::newRow("opened 5 min ago") << earlierRun << 5 << -1;
    QTest::newRow("opened 6 min ago") << earlierRun << 6 << -1;
    // An opening that lies in the future ends the offer, so turning the clock back does not win
    // more time.
    QTest::newRow("clock turned back before the opening") << earlierRun << -1 << -1;
    // Content that is no moment in time is treated like no file, and the offer starts with its
    // full 300 s.
    QTest::newRow("garbage") << QByteArray("soon") << 0 << 300;
    QTest::newRow("empty") << QByteArray("") << 0 << 300;
}

void CouponOfferTest::offerAcrossRestarts()
{
    QFETCH(QByteArray, left);
    QFETCH(int, wallMinutes);
    QFETCH(int, remaining);
    ManualClock clock;
    HomeTiming timing = quickTiming();
    timing.coupon = clock.timing();
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(0, "TV1", "27.00", "27.00"));
    ShopPage page(shop, true, QString(), timing, [&](FakePlatform &platform) {
        if (left == "<earlier run>") {
            // The window's first close offered the coupon; then the program ended.
            FakeHomeView view;
            // Shares the platform and the clock with the page under test, so its files and its
            // opening moment carry over. It is destroyed with this block, as a program that ended
            // would be.
            MyHomePageState earlier(view, platform, offlineSettings(), timing);
            earlier.initState();
            view.closeHandler();
            QCOMPARE(view.couponPopups.size(), 1);
            if (wallMinutes >= 0)
                clock.advance(std::chrono::minutes(wallMinutes));
            else
                clock.turnWall(std::chrono::minutes(wallMinutes));
        } else if (!left.isNull()) {
            // Opening a file for writing does not create its folder.
            QVERIFY(QDir().mkpath(platform.appData));
            QFile file(QDir(platform.appData).filePath(kOfferFile));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(left);
        }
    });
    const QString path = QDir(page.platform.appData).filePath(kOfferFile);
    // Kept so that the expired rows can show that closing leaves the record as it was.
    const QByteArray before = readFile(path);
    QCOMPARE(QFile::exists(QDir(page.platform.documents).filePath("coupon_shown.txt")), left == "<earlier run>");

    // A payment panel at full price offers the coupon whether or not a popup was shown before.
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), MyHomePageState::Phase::Payment);
    page.view.closeHandler();
    if (remaining < 0) {
        QVERIFY(page.view.couponPopups.isEmpty());
        QCOMPARE(page.view.destroyed, 1);
        QCOMPARE(readFile(path), before);
        return;
    }
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 0);
    CouponOffer &offer = page.state->couponOffer();
    QCOMPARE(offer.remainingSeconds(), remaining);
    // The file holds the moment the offer opened, whichever run opened it.
    const auto openedAt = *clock.wall - std::chrono::seconds(300 - remaining);
    // For the row opened 1 min ago, 240 s remain, so the file must name the moment 60 s before the
    // present wall time. For a new offer, 300 remain and it must name the present.
    QCOMPARE(readFile(path), QByteArray::number(qint64(openedAt.count())));

    // The deadline is that moment's, not this run's start.
    clock.advance(std::chrono::seconds(remaining) - 1ms);
    QVERIFY(!offer.isExpired());
    clock.advance(1ms);
    QVERIFY(offer.isExpired());
    // With the offer over, the same full-price panel no longer brings a popup and the window goes.
    page.view.closeHandler();
    QCOMPARE(page.view.couponPopups.size(), 1);
    QCOMPARE(page.view.destroyed, 1);
}

// No widgets are involved, so a QCoreApplication is enough to run the event loop.
QTEST_GUILESS_MAIN(CouponOfferTest)
#include "tst_coupon_offer.moc"
