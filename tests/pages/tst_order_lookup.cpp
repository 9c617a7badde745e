// "我的订单": what the dialog shows when it opens, the phone query's checks and its ten-second rule,
// and how a failed query reaches the user.
#include "order_fixture.h"

using namespace std::chrono_literals;
using Area = OrderLookup::ResultArea;

namespace {

// The device's and the phone's orders have no row in common, so comparing the rows tells which of
// the two queries filled the table.
const QList<OrderRecord> kDeviceOrders{{"13800138000", "专业版", "http://v.example/1", "http://d.example/pro.exe"}};
const QList<OrderRecord> kPhoneOrders{{"13900139000", "标准版", "", "http://d.example/std.exe"},
                                      {"13900139000", "学生版", "http://v.example/3", "http://d.example/stu.exe"}};
// The number in both rows of kPhoneOrders; the scripted answers are stored under it.
const QString kPhone = QStringLiteral("13900139000");

// The result areas the lookup went through, each change of area once.
struct AreaLog
{
    // Listens from construction on and does not record the area at that moment, so the first entry
    // is the area at the first change signal. Later signals add an entry only when the area
    // differs from the last one.
    explicit AreaLog(OrderLookup &lookup)
    {
        QObject::connect(&lookup, &OrderLookup::changed, [this, &lookup] {
            if (areas.isEmpty() || areas.last() != lookup.resultArea())
                areas.append(lookup.resultArea());
        });
    }
    QList<Area> areas;
};

// Goes the way a user does, through the text field and then the check, so the phone rules and the
// interval apply to every query made here.
void queryPhone(LookupUnderTest &page, const QString &phone)
{
    page.lookup->queryPhoneController().setText(phone);
    page.lookup->validateAndQuery();
}

// Works only while no download is running, since closing would then ask first. A failed QVERIFY
// leaves just this helper; the calling test carries on.
void reopen(OrderLookup &lookup)
{
    lookup.closeOrderQueryDialog();
    QVERIFY(!lookup.isOpen());
    lookup.showOrderQueryDialog();
}

} // namespace

// Each slot sets up a shop with scripted answers and a page with its own clock, so the ten-second
// wait of one test cannot reach into another.
class OrderLookupTest : public QObject
{
    Q_OBJECT
private slots:
    void opening_data();
    void opening();
    void phoneRules_data();
    void phoneRules();
    void queryInterval_data();
    void queryInterval();
    void phoneQueryReplacesRows_data();
    void phoneQueryReplacesRows();
    void failedQuery_data();
    void failedQuery();
    void staleAnswerIsDropped();
    void deletingEndsRequests();
    void tutorialLink();
};

void OrderLookupTest::opening_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Area>("shown");
    QTest::addColumn<QList<OrderRecord>>("rows");

    // Without a device id there is nothing to ask the shop, so the reply column stays unused and
    // the dialog goes straight to asking for a phone number.
    QTest::newRow("no device id") << QString() << QByteArray() << Area::AskForPhone << QList<OrderRecord>();
    QTest::newRow("orders of the device") << kDeviceId << listReply(kDeviceOrders) << Area::Table << kDeviceOrders;
    QTest::newRow("none for the device") << kDeviceId << listReply({}) << Area::NotFound << QList<OrderRecord>();
    // Looks the same as a device without orders, and raises no toast: the user did not ask for
    // this query, so its failure stays quiet.
    QTest::newRow("device query fails") << kDeviceId << QByteArray("not json") << Area::NotFound << QList<OrderRecord>();
}

void OrderLookupTest::opening()
{
    QFETCH(QString, deviceId);
    QFETCH(QByteArray, reply);
    QFETCH(Area, shown);
    QFETCH(QList<OrderRecord>, rows);
    OrderShop shop;
    shop.byDevice.insert(deviceId, CannedReply::json(reply));
    LookupUnderTest page(shop, deviceId);
    AreaLog log(*page.lookup);

    page.lookup->showOrderQueryDialog();
    QVERIFY(page.lookup->isOpen());
    QCOMPARE(page.view.orderDialogsShown, 1);
    if (deviceId.isEmpty()) {
        // Time for an unwanted request to show up before the count is compared with zero.
        letPass(20ms);
        QCOMPARE(shop.server.requests().size(), 0);
    } else {
        // Not querying is also true before a query has begun. The logged Querying area proves that
        // one really ran and has ended.
        QTRY_VERIFY(!page.lookup->isQuerying() && log.areas.contains(Area::Querying));
        QCOMPARE(shop.count("device_id="), 1);
    }
    QCOMPARE(page.lookup->resultArea(), shown);
    QCOMPARE(page.lookup->queryResults(), rows);
    QVERIFY(page.view.toasts.isEmpty());
}

// One row for each way to be refused: an empty field has its own message, while a wrong length and
// a wrong second digit share the other.
void OrderLookupTest::phoneRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("toast");
    QTest::newRow("nothing typed") << QString() << "请输入手机号码";
    QTest::newRow("ten digits") << "1380013800" << "请输入正确的11位手机号";
    QTest::newRow("second digit 2") << "12800138000" << "请输入正确的11位手机号";
}

void OrderLookupTest::phoneRules()
{
    QFETCH(QString, typed);
    OrderShop shop;
    LookupUnderTest page(shop, QString());
    page.lookup->showOrderQueryDialog();
    queryPhone(page, typed);
    // The toasts are joined to one string, so a second, unexpected toast would fail the comparison
    // too.
    QTEST(page.toastTexts().join('|'), "toast");
    QVERIFY(!page.lookup->isQuerying());

    // The refused number did not start the ten seconds: a good one goes out at once.
    queryPhone(page, kPhone);
    QTRY_VERIFY(!page.lookup->isQuerying());
    // Counts every phone query, whatever the number. Together with the next line it shows that the
    // good number went out and the refused one never did.
    QCOMPARE(shop.count("phone="), 1);
    QCOMPARE(shop.count("phone=" + kPhone.toUtf8()), 1);
}

void OrderLookupTest::queryInterval_data()
{
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<bool>("runs");
    QTest::newRow("9 s") << 9000 << false;
    // The wait is measured in whole seconds: 9999 ms count as 9, which is still below 10.
    QTest::newRow("9.999 s, still 9 whole seconds") << 9999 << false;
    QTest::newRow("10 s") << 10000 << true;
}

// Moves the page's own clock instead of sleeping, so the limits can be tested to the millisecond.
// The first query has to succeed, so that the rows are there to be cleared by the reopening.
void OrderLookupTest::queryInterval()
{
    QFETCH(int, laterMs);
    QFETCH(bool, runs);
    OrderShop shop;
    shop.byPhone.insert(kPhone, CannedReply::json(listReply(kPhoneOrders)));
    LookupUnderTest page(shop, QString());
    page.lookup->showOrderQueryDialog();
    queryPhone(page, kPhone);
    QTRY_COMPARE(page.lookup->resultArea(), Area::Table);

    // Closing and opening the dialog again clears the field and the rows, not the wait.
    page.now += std::chrono::milliseconds(laterMs);
    reopen(*page.lookup);
    QVERIFY(page.lookup->queryPhoneController().text().isEmpty());
    QVERIFY(page.lookup->queryResults().isEmpty());
    queryPhone(page, kPhone);
    if (runs) {
        // The second request has to arrive before the area is looked at, which ties the table to
        // the new query.
        QTRY_COMPARE(shop.count("phone="), 2);
        QTRY_COMPARE(page.lookup->resultArea(), Area::Table);
        QVERIFY(page.view.toasts.isEmpty());
    } else {
        QCOMPARE(page.toastTexts(), QStringList{"查询间隔时间过短，10秒查询一次"});
        letPass(20ms);
        QCOMPARE(shop.count("phone="), 1);
        // The page has no device id, so after the reopening and the refused query the dialog is
        // still at its first prompt.
        QCOMPARE(page.lookup->resultArea(), Area::AskForPhone);
    }
}

void OrderLookupTest::phoneQueryReplacesRows_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<Area>("shown");
    QTest::addColumn<QList<OrderRecord>>("rows");
    QTest::newRow("orders of the phone") << listReply(kPhoneOrders) << 200 << Area::Table << kPhoneOrders;
    QTest::newRow("none for the phone") << listReply({}) << 200 << Area::NotFound << QList<OrderRecord>();
    // The body is a valid list with orders in it, yet the status decides: none of its rows may
    // reach the table. It also counts as an empty result and not as a failure, so no toast is
    // expected.
    QTest::newRow("status 500 is no result") << listReply(kPhoneOrders) << 500 << Area::NotFound << QList<OrderRecord>();
}

void OrderLookupTest::phoneQueryReplacesRows()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    OrderShop shop;
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply(kDeviceOrders)));
    shop.byPhone.insert(kPhone, CannedReply::json(reply, status));
    LookupUnderTest page(shop);
    AreaLog log(*page.lookup);
    page.lookup->showOrderQueryDialog();
    // The device's rows must be on screen first, otherwise their replacement could not be seen.
    QTRY_COMPARE(page.lookup->queryResults(), kDeviceOrders);

    // Drops the areas of the opening, so the first entry afterwards belongs to the phone query.
    log.areas.clear();
    queryPhone(page, kPhone);
    QTRY_VERIFY(!page.lookup->isQuerying());
    QCOMPARE(log.areas.first(), Area::Querying);
    QTEST(page.lookup->resultArea(), "shown");
    QTEST(page.lookup->queryResults(), "rows");
    QVERIFY(page.view.toasts.isEmpty());
}

void OrderLookupTest::failedQuery_data()
{
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<QString>("toast");
    // The server never answers this one, so only the page's own time limit can end the query.
    QTest::newRow("time-out") << CannedReply::stall() << "请求超时，请稍后重试";
    QTest::newRow("broken reply") << CannedReply::json("not json") << "查询失败，请稍后重试";
}

void OrderLookupTest::failedQuery()
{
    QFETCH(CannedReply, reply);
    QFETCH(QString, toast);
    OrderShop shop;
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply(kDeviceOrders)));
    shop.byPhone.insert(kPhone, reply);
    // 400 ms keeps the time-out row short and still leaves the device query enough time to be
    // answered first.
    LookupUnderTest page(shop, kDeviceId, 400ms);
    page.lookup->showOrderQueryDialog();
    QTRY_COMPARE(page.lookup->resultArea(), Area::Table);

    queryPhone(page, kPhone);
    QTRY_COMPARE(page.toastTexts(), QStringList{toast});
    // The earlier rows went with the query; the device's empty state is back.
    QVERIFY(!page.lookup->isQuerying());
    QVERIFY(page.lookup->queryResults().isEmpty());
    // Not NotFound: that area stands for an answer without orders, and here there was no usable
    // answer.
    QCOMPARE(page.lookup->resultArea(), Area::NoDeviceOrders);

    // A failed query counts: the next one waits the ten seconds too.
    page.now += 5s;
    queryPhone(page, kPhone);
    // Only the last toast is compared, because the one from the failed query is still in the list.
    QCOMPARE(page.toastTexts().last(), "查询间隔时间过短，10秒查询一次");
}

// The dialog's reopening has to cut the tie to the query before it; otherwise rows the user no
// longer asked for would appear in a freshly opened dialog.
void OrderLookupTest::staleAnswerIsDropped()
{
    OrderShop shop;
    CannedReply slow = CannedReply::json(listReply(kPhoneOrders));
    // Long enough for the dialog to be closed and opened again before the answer leaves the
    // server.
    slow.delay = 300ms;
    shop.byPhone.insert(kPhone, slow);
    LookupUnderTest page(shop, QString());
    page.lookup->showOrderQueryDialog();
    queryPhone(page, kPhone);
    // The request must have reached the shop before the reopening; otherwise no late answer would
    // exist to be dropped.
    QTRY_COMPARE(shop.count("phone="), 1);

    // Reopened while the answer is on its way: it belongs to a dialog that is gone.
    reopen(*page.lookup);
    QTRY_VERIFY(shop.server.bytesSent() > 0);
    // The server has started to send by now; this leaves the page time to receive the answer and,
    // if it were wrong, to show it.
    letPass(20ms);
    QCOMPARE(page.lookup->resultArea(), Area::AskForPhone);
    QVERIFY(page.lookup->queryResults().isEmpty());
}

void OrderLookupTest::deletingEndsRequests()
{
    OrderShop shop;
    shop.byPhone.insert(kPhone, CannedReply::stall());
    // With a limit of 60 s the time-out cannot be what closes the connection while the test waits,
    // so the deletion must be.
    LookupUnderTest page(shop, QString(), 60s);
    page.lookup->showOrderQueryDialog();
    queryPhone(page, kPhone);
    QTRY_COMPARE(shop.server.openConnections(), 1);
    page.lookup.reset();
    QTRY_COMPARE(shop.server.openConnections(), 0);
    // A request ended by the deletion must not be reported as a failed query.
    QVERIFY(page.view.toasts.isEmpty());
}

// An empty link is refused with a toast and never reaches the system; a good one is handed over
// unchanged.
void OrderLookupTest::tutorialLink()
{
    OrderShop shop;
    LookupUnderTest page(shop, QString());
    page.lookup->openTutorialUrl(QString());
    QCOMPARE(page.toastTexts(), QStringList{"教程链接无效"});
    QVERIFY(page.view.openedUrls.isEmpty());
    page.lookup->openTutorialUrl("https://v.example/t");
    // Exactly one entry, so the empty link from before was not opened late either.
    QCOMPARE(page.view.openedUrls, QList<QUrl>{QUrl("https://v.example/t")});
}

QTEST_GUILESS_MAIN(OrderLookupTest)
#include "tst_order_lookup.moc"
