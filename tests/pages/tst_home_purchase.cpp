// The purchase flow of the main page, driven headless against a scripted shop server.
#include "scripted_shop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;
using Wait = MyHomePageState::PaymentWait;

namespace {

// The panel's line while the wait is Wait::Waiting. The tests compare it both before and after an
// outage and after a lost order is replaced, so a change of wording is made in this one place.
const auto kWaitingNote = QStringLiteral("付款后将自动下载安装程序");

} // namespace

// The class has no fields. Each test function builds its own ScriptedShop and then a ShopPage on
// it, so the page is destroyed before the shop it talks to. Replies are swapped on the shop while
// the page runs, and the shop's request counts show what the page really sent.
class HomePurchaseTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds a data function by its name: the test's own name plus "_data". The test then
    // runs once for each row, so renaming one of the pair alone breaks the link.
    void catalogueFailures_data();
    void catalogueFailures();
    void catalogueSelectsFirstAndRetries();
    void purchasedVersion_data();
    void purchasedVersion();
    void activationChecks_data();
    void activationChecks();
    void orderCreationFails();
    void recreationFailureKeepsPanel();
    void paidReplySkipsPayment();
    void paymentFollowsTheReplyAtOnce();
    void paymentPollsUntilPaid_data();
    void paymentPollsUntilPaid();
    void pollingSurvivesErrorsAndStopsOnReturn();
    void latePaidAnswersEnterPaySuccessOnce();
    void shopOutOfReachAndBack_data();
    void shopOutOfReachAndBack();
    void orderUnknownToShop_data();
    void orderUnknownToShop();
};

void HomePurchaseTest::catalogueFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("log");   // a pattern of the log line of each attempt
    QTest::newRow("status 500") << "500" << "服务器返回错误：500" << "^Error fetching data: 500$";
    QTest::newRow("unreachable") << "refused" << "网络连接失败，请检查网络设置" << "^网络连接失败\\(SocketException\\): ";
    QTest::newRow("time-out") << "stall" << "网络请求超时，请检查网络连接" << "^请求超时: ";
    // This row and the next break at different points: here the body is no JSON at all, there it
    // is valid JSON whose "data" is an object. Both give the same dialog, and only its start is
    // listed because the test compares with startsWith.
    QTest::newRow("not JSON") << "html" << "网络连接失败：" << "^Error fetching data: ";
    QTest::newRow("data not a list") << "object" << "网络连接失败：" << "^Error fetching data: ";
}

void HomePurchaseTest::catalogueFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, dialog);
    QFETCH(QString, log);
    ScriptedShop shop;
    // "refused" has no branch here: that row never reaches the shop, as the page is given another
    // address below.
    if (kind == "500")
        shop.catalogue = CannedReply::json("{}", 500);
    else if (kind == "stall")
        shop.catalogue = CannedReply::stall();
    else if (kind == "html")
        shop.catalogue = CannedReply::withContentType("text/html", "<html>oops</html>");
    else if (kind == "object")
        shop.catalogue = CannedReply::json(R"({"code":0,"data":{"id":1}})");
    // Each call expects one matching message, and a test fails when an expected message does not
    // come. Four calls therefore demand four logged attempts, which is the only count of attempts
    // in the "refused" row, where the shop sees no request.
    for (int attempt = 0; attempt < 4; ++attempt)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(log));

    ShopPage page(shop, true, kind == "refused" ? QStringLiteral("http://127.0.0.1:9/") : QString());
    // The dialog comes after the last attempt, so the request count can be compared right after
    // it, without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(page.view.errorDialogs.size(), 1, 5000);
    QVERIFY(page.view.errorDialogs.first().startsWith(dialog));
    if (kind != "refused")
        QCOMPARE(shop.count("/api/software.php"), 4);
    // No fifth attempt follows the dialog.
    letPass(10ms, 5);
    // QTRY macros can wait for something to happen but not for something to stay away. So time is
    // let pass first, and then the same counts are compared again.
    QCOMPARE(page.view.errorDialogs.size(), 1);
    if (kind != "refused")
        QCOMPARE(shop.count("/api/software.php"), 4);
    QVERIFY(page.state->versions().isEmpty());
    QCOMPARE(page.state->phase(), Phase::Selection);
}

void HomePurchaseTest::catalogueSelectsFirstAndRetries()
{
    ScriptedShop shop;
    shop.catalogue = CannedReply::json("{}", 503);
    ShopPage page(shop);
    QTRY_COMPARE(page.view.errorDialogs.size(), 1);

    // "重试" starts over with four fresh attempts; this time the shop answers.
    shop.catalogue = CannedReply::json(kCatalogue);
    // The good catalogue is in place before the retry starts, so even the first of the new
    // attempts finds it.
    page.view.retryLastDialog();
    QTRY_COMPARE(page.state->versions().size(), 3);
    // Nobody has chosen a version yet: the first catalogue entry is selected by loading alone.
    QCOMPARE(*page.state->selectedVersion(), QString("标准版"));
    QCOMPARE(page.state->selectedVersionId(), QString("1"));
    QCOMPARE(page.state->versions().at(1), (SoftwareVersion{"2", "专业版", 39}));

    // The message has to be announced before the call that logs it. The version is chosen by name
    // and its id follows from the catalogue: "专业版" gives "2".
    QTest::ignoreMessage(QtDebugMsg, "Selected ID: 2");
    page.state->selectVersion("专业版");
    QCOMPARE(page.state->selectedVersionId(), QString("2"));
}

void HomePurchaseTest::purchasedVersion_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QByteArray>("orders");
    QTest::addColumn<bool>("deviceId");
    QTest::addColumn<QString>("selected");
    // The number of action=list requests expected. Zero also sends the test into the branch that
    // waits and then checks that nothing was asked.
    QTest::addColumn<int>("listQueries");

    const QByteArray bought = R"({"code":0,"data":[{"productName":"专业版","download_url":"http://d/2.exe"},)"
                              R"({"productName":"学生版","download_url":"http://d/3.exe"}]})";
    // Two orders are paid. The first one, "专业版", wins over the second and also over "标准版", which
    // the catalogue alone would select.
    QTest::newRow("first paid order selected") << kCatalogue << bought << true << "专业版" << 1;
    QTest::newRow("paid product not in catalogue")
        << kCatalogue << QByteArray(R"({"code":0,"data":[{"productName":"旧版","download_url":"http://d/x.exe"}]})") << true
        << "标准版" << 1;
    QTest::newRow("no orders") << kCatalogue << QByteArray(R"({"code":0,"data":[]})") << true << "标准版" << 1;
    // This row and the next still script paid orders, although no query is expected, so that an
    // unwanted query would find something to act on.
    QTest::newRow("empty catalogue: no query") << QByteArray(R"({"code":0,"data":[]})") << bought << true << "" << 0;
    QTest::newRow("no device id: no query") << kCatalogue << bought << false << "标准版" << 0;
}

void HomePurchaseTest::purchasedVersion()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(QByteArray, orders);
    QFETCH(bool, deviceId);
    QFETCH(QString, selected);
    QFETCH(int, listQueries);
    ScriptedShop shop;
    shop.catalogue = CannedReply::json(catalogue);
    shop.list = CannedReply::json(orders);
    ShopPage page(shop, deviceId);
    // The test waits for the catalogue's signal and not for a list with entries, because one row
    // loads an empty catalogue.
    QSignalSpy loaded(&page.state->catalogue(), &Catalogue::changed);
    QTRY_VERIFY(loaded.count() >= 1);
    if (listQueries) {
        QTRY_COMPARE(shop.count("action=list"), listQueries);
        // The shop counts a request when it arrives, before the page has the answer. The selection
        // therefore needs a wait of its own.
        QTRY_COMPARE(page.state->selectedVersion().value_or(QString()), selected);
        QVERIFY(shop.of("action=list").first().target.contains("device_id=0A:1B:2C:3D:4E:5F"));
    } else {
        // Longer than the whole wait for a device identifier (50 polls of 5 ms).
        letPass(5ms, 70);
        // 70 steps of 5 ms make 350 ms, against the 250 ms of the 50 polls, so a query sent at the
        // last poll would still be counted.
        QCOMPARE(shop.count("action=list"), 0);
    }
    // No selection at all becomes an empty string here, which matches the "" of the empty
    // catalogue row.
    QCOMPARE(page.state->selectedVersion().value_or(QString()), selected);
}

void HomePurchaseTest::activationChecks_data()
{
    QTest::addColumn<bool>("withCatalogue");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("toast");   // "" = accepted

    // The phone number is valid, so the missing version is the only thing that can be objected to.
    QTest::newRow("no version") << false << "13800138000" << "请先选择版本";
    QTest::newRow("empty phone") << true << "   " << "请输入手机号";
    // Too few digits get the message about the length.
    QTest::newRow("ten digits") << true << "1380013800" << "请输入11位手机号";
    QTest::newRow("one digit") << true << "1" << "请输入11位手机号";
    QTest::newRow("bad second digit") << true << "12800138000" << "手机号格式有误";
    QTest::newRow("not starting with 1") << true << "23800138000" << "手机号格式有误";
    // These are eleven characters, so the length is right and it is the leading 8 that fails. The
    // twelve digits of the next row get the same message about the format, not the one about the
    // length.
    QTest::newRow("country code") << true << "86138001380" << "手机号格式有误";
    QTest::newRow("twelve digits") << true << "138001380001" << "手机号格式有误";
    QTest::newRow("valid, blanks trimmed") << true << " 13800138000 " << "";
}

void HomePurchaseTest::activationChecks()
{
    QFETCH(bool, withCatalogue);
    QFETCH(QString, phone);
    QFETCH(QString, toast);
    ScriptedShop shop;
    if (!withCatalogue)
        shop.catalogue = CannedReply::json(R"({"code":0,"data":[]})");
    ShopPage page(shop);
    QSignalSpy loaded(&page.state->catalogue(), &Catalogue::changed);
    // Activating before the catalogue is there would find no version selected, and the phone rows
    // would be stopped by that check instead of their own.
    QTRY_VERIFY(loaded.count() >= 1);
    page.state->phoneController().setText(phone);
    page.state->activate();

    if (!toast.isEmpty()) {
        // The whole list is compared, so exactly one toast was shown. A refused input is Plain,
        // while a failed request in orderCreationFails is a Failure.
        QCOMPARE(page.view.toasts, (QList<FakeHomeView::ShownToast>{{toast, HomeView::Toast::Plain}}));
        QCOMPARE(page.state->phase(), Phase::Selection);
        QVERIFY(page.state->isActivateEnabled());
        // A request sent by mistake needs the event loop and a moment to reach the shop before its
        // absence means anything.
        letPass(10ms);
        QCOMPARE(shop.count("action=create"), 0);
        return;
    }
    // Nothing has waited since activate() returned, so the phase and the progress layer must be
    // set within the call itself, before the shop has answered.
    QCOMPARE(page.state->phase(), Phase::OrderCreation);
    QVERIFY(page.state->showsProgressLayer());
    QVERIFY(!page.state->isActivateEnabled());
    QTRY_COMPARE(shop.count("action=create"), 1);
    const RecordedRequest create = shop.of("action=create").first();
    // Compared byte for byte: the order of the fields counts, and so does strict_verify being a
    // number. The phone has lost its blanks, and software_id "1" is the first catalogue entry,
    // selected by default.
    QCOMPARE(create.body,
             QByteArray(R"({"phone":"13800138000","software_id":"1","coupon":"","device_id":"0A:1B:2C:3D:4E:5F","strict_verify":1})"));
    // The accepted number is remembered for the next run, trimmed.
    QFile saved(QDir(page.platform.documents).filePath("saved_phone.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds the eleven digits and nothing else, not even a line end.
    QCOMPARE(saved.readAll(), QByteArray("13800138000"));
    // A second tap while the order is on its way does nothing.
    page.state->activate();
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    // Counted only once the payment panel is up, so a second order from the second tap has had
    // time to show.
    QCOMPARE(shop.count("action=create"), 1);
    QCOMPARE(page.state->orderVersionName(), QString("标准版"));
}

void HomePurchaseTest::orderCreationFails()
{
    ScriptedShop shop;
    shop.create = CannedReply::json("{}", 500);
    ShopPage page(shop);
    // This expectation also makes the test fail if the status is not logged.
    QTest::ignoreMessage(QtDebugMsg, "Error: 500");
    page.activateWith("13800138000");
    QTRY_COMPARE(page.view.toasts.size(), 1);
    QCOMPARE(page.view.toasts.first().text, QString("网络请求失败，请重试"));
    QCOMPARE(page.view.toasts.first().kind, HomeView::Toast::Failure);
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(!page.state->showsProgressLayer());
    QVERIFY(page.state->isActivateEnabled());
    // Without an order there is nothing to poll for.
    QCOMPARE(shop.count("action=query"), 0);
}

void HomePurchaseTest::recreationFailureKeepsPanel()
{
    ScriptedShop shop;
    ShopPage page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->payUrl(), QString("http://pay.example/TV1"));
    QCOMPARE(page.state->couponSoftPrice(), QString("17.00"));
    QCOMPARE(page.state->softPrice(), QString("27.00"));

    // "微信支付" creates the order again; the shop fails this time: the old order stays on screen,
    // and is polled again as before.
    shop.create = CannedReply::close();
    page.state->recreateOrder();
    // Unlike the first creation, this one does not leave the Payment phase. isCreatingOrder() is
    // what tells that a request is under way.
    QVERIFY(page.state->isCreatingOrder());
    QCOMPARE(page.state->phase(), Phase::Payment);
    // The phase stays the same throughout, so the toast is the sign that the attempt has failed.
    QTRY_COMPARE(page.view.toasts.size(), 1);
    QCOMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->orderId(), QString("TV1"));
    QVERIFY(!page.state->isCreatingOrder());
    QVERIFY(page.state->isPolling());

    // And when it succeeds the new order replaces the old one.
    shop.create = CannedReply::json(orderReply(0, "TV2", "-5"));
    page.state->recreateOrder();
    // Here too the phase cannot be waited for; the new order number is what shows that the reply
    // was taken over.
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    // The reply was made with "-5", and the price reads "0.00" where the first order showed
    // "17.00": a negative amount is not passed on to the screen.
    QCOMPARE(page.state->couponSoftPrice(), QString("0.00"));
    QVERIFY(shop.of("action=create").last().body.contains(R"("coupon":"")"));
    QVERIFY(page.state->isPolling());
}

void HomePurchaseTest::paidReplySkipsPayment()
{
    ScriptedShop shop;
    // The order is reported as paid in the very answer that creates it.
    shop.create = CannedReply::json(orderReply(1));
    ShopPage page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(paid.count(), 1);
    // Checked before the next line dereferences it.
    QVERIFY(page.state->delivery());
    QCOMPARE(page.state->delivery()->order().downloadUrl, QString("http://d.example/TV1.exe"));
    // Four poll periods, long enough for a poll timer started by mistake to fire.
    letPass(quickTiming().order.pollPeriod, 4);
    QCOMPARE(shop.count("action=query"), 0);
    // No number is bound on this path, whereas paymentPollsUntilPaid expects one for a valid
    // phone.
    QCOMPARE(shop.count("action=bind_phone"), 0);
    QVERIFY(!page.state->isPolling());
}

void HomePurchaseTest::paymentFollowsTheReplyAtOnce()
{
    // The shipped timing: nothing stands between the shop's answer and the payment panel. A wait there
    // (once a 2 s stand-in for a download that never happened) would hold the panel back past the bound.
    ScriptedShop shop;
    HomeTiming timing = quickTiming();
    // Only the order part goes back to its defaults; the other timings stay quick.
    timing.order = OrderTiming{};
    ShopPage page(shop, true, QString(), timing);
    // The catalogue is loaded before the clock starts, so its request does not count towards the
    // bound.
    QTRY_VERIFY(!page.state->versions().isEmpty());
    page.state->phoneController().setText(QStringLiteral("13800138000"));
    QElapsedTimer sinceActivation;
    sinceActivation.start();
    page.state->activate();
    // The wait is much longer than the bound, so a late panel fails at the comparison below, which
    // prints the measured milliseconds, and not here at a plain time-out.
    QTRY_COMPARE_WITH_TIMEOUT(page.state->phase(), Phase::Payment, 10000);
    // A wait of 2 s would make this at least 2000, above the 1900 allowed.
    QVERIFY2(sinceActivation.elapsed() < 1900, qPrintable(QString::number(sinceActivation.elapsed())));
}

void HomePurchaseTest::paymentPollsUntilPaid_data()
{
    QTest::addColumn<QString>("phoneAtPayment");
    QTest::addColumn<int>("binds");
    QTest::newRow("valid phone is bound") << "13800138000" << 1;
    // Seven digits. The order itself was created with a valid number, so this row shows that the
    // text in the field at the time of payment decides about the binding.
    QTest::newRow("invalid phone is not") << "1380013" << 0;
}

void HomePurchaseTest::paymentPollsUntilPaid()
{
    QFETCH(QString, phoneAtPayment);
    QFETCH(int, binds);
    ScriptedShop shop;
    ShopPage page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    // Two queries prove that the polling repeats while the order is unpaid; only then is the
    // answer changed.
    QTRY_VERIFY(shop.count("action=query") >= 2);
    QVERIFY(shop.of("action=query").first().target.endsWith("action=query&order_no=TV1"));

    page.state->phoneController().setText(phoneAtPayment);
    shop.query = CannedReply::json(queryReply(1));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(paid.count(), 1);
    if (binds) {
        // The binding is sent as a request of its own and may reach the shop after the phase has
        // changed, hence the wait.
        QTRY_COMPARE(shop.count("action=bind_phone"), binds);
        QCOMPARE(shop.of("action=bind_phone").first().body, QByteArray(R"({"order_no":"TV1","phone":"13800138000"})"));
    }
    // Whatever was on its way has arrived by now; from here on nothing more is asked.
    letPass(quickTiming().order.pollPeriod);
    const int queries = shop.count("action=query");
    letPass(quickTiming().order.pollPeriod, 4);
    QCOMPARE(shop.count("action=query"), queries);
    // This also covers the row with an invalid number, where the branch above was skipped and the
    // count must still be 0.
    QCOMPARE(shop.count("action=bind_phone"), binds);
    QCOMPARE(paid.count(), 1);
}

void HomePurchaseTest::pollingSurvivesErrorsAndStopsOnReturn()
{
    ScriptedShop shop;
    shop.query = CannedReply::json("{}", 404);
    HomeTiming timing = quickTiming();
    // A returned order is still checked at the watch period. At 10 s that check stays out of the
    // short stretch below in which the query count must not move.
    timing.order.watchPeriod = 10s;
    ShopPage page(shop, true, QString(), timing);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    // Expected once, so one logged failure is enough; further failures may log the same line.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^轮询支付状态出错: .*请求失败: 404"));
    // Polling goes on after a failed query.
    QTRY_VERIFY(shop.count("action=query") >= 3);

    page.state->returnToSelection();
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(page.state->isActivateEnabled());
    QVERIFY(!page.state->isPolling());
    // The panel's code was shown, so the order is still checked now and then, but no longer every 2 s.
    letPass(quickTiming().order.pollPeriod);
    const int queries = shop.count("action=query");
    // Eight poll periods: had the fast polling gone on, several queries would have been added.
    letPass(quickTiming().order.pollPeriod, 8);
    QCOMPARE(shop.count("action=query"), queries);
}

void HomePurchaseTest::latePaidAnswersEnterPaySuccessOnce()
{
    ScriptedShop shop;
    ShopPage page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    // Every query takes longer than the poll period, so several are in flight when the first says paid.
    shop.query = CannedReply::json(queryReply(1));
    // Set before activation, so the first query is slow as well.
    shop.query.delay = 90ms;
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    // Three or more queries were sent before the first answer was in. Each of them will be
    // answered as paid, and only the first answer may count.
    QVERIFY(shop.count("action=query") >= 3);
    QTRY_COMPARE(shop.count("action=bind_phone"), 1);
    // 270 ms, three times the delay, lets the remaining paid answers arrive before the counts are
    // compared again.
    letPass(90ms, 3);
    QCOMPARE(paid.count(), 1);
    QCOMPARE(shop.count("action=bind_phone"), 1);
}

void HomePurchaseTest::shopOutOfReachAndBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("connection closed") << "closed";
    QTest::newRow("server error") << "503";
    QTest::newRow("time-out") << "stall";
}

void HomePurchaseTest::shopOutOfReachAndBack()
{
    QFETCH(QString, kind);
    // Used in two ways: queued below for single requests, and later set as the standing answer to
    // every query.
    const CannedReply failure = kind == "closed" ? CannedReply::close()
                                : kind == "503"  ? CannedReply::json(R"({"code":503})", 503)
                                                 : CannedReply::stall();
    ScriptedShop shop;
    ShopPage page(shop);
    QList<Wait> shown;
    // Every announced state is recorded, so an Unreachable that lasted only between two looks at
    // the page would still be found.
    connect(page.state.get(), &MyHomePageState::changed, this, [&] { shown.append(page.state->paymentWait()); });
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->paymentWait(), Wait::Waiting);
    QCOMPARE(page.state->paymentNote(), kWaitingNote);

    // Two checks without an answer are a hiccup, not a lost connection.
    const int before = shop.count("action=query");
    shop.server.enqueue(failure);
    shop.server.enqueue(failure);
    // Four more requests have to come: two that use up the queued failures and two beyond them.
    QTRY_VERIFY(shop.count("action=query") >= before + 4);
    // A stalled check fails only when its time limit runs out, so a late verdict is given time to
    // appear before its absence is checked.
    letPass(quickTiming().order.shop.paymentQuery, 2);
    QVERIFY(!shown.contains(Wait::Unreachable));
    QCOMPARE(page.state->paymentWait(), Wait::Waiting);

    // A third one in a row and the panel says so, while the checks go on and the code stays payable.
    shop.query = failure;
    QTRY_COMPARE(page.state->paymentWait(), Wait::Unreachable);
    // The last announced state agrees with the current one, so whoever redraws on changed() has
    // been told.
    QCOMPARE(shown.last(), Wait::Unreachable);
    QCOMPARE(page.state->paymentNote(), QString("网络连接中断，恢复后将继续确认付款"));
    QCOMPARE(page.state->payUrl(), QString("http://pay.example/TV1"));
    QVERIFY(page.state->isPolling());
    const int during = shop.count("action=query");
    QTRY_VERIFY(shop.count("action=query") >= during + 2);

    // The first answer brings the usual line back, and a payment is noticed as ever.
    shop.query = CannedReply::json(queryReply(0));
    // A single answer is enough to come back, while it took three failures in a row to get here.
    QTRY_COMPARE(page.state->paymentWait(), Wait::Waiting);
    QCOMPARE(shown.last(), Wait::Waiting);
    QCOMPARE(page.state->paymentNote(), kWaitingNote);
    shop.query = CannedReply::json(queryReply(1));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
}

void HomePurchaseTest::orderUnknownToShop_data()
{
    QTest::addColumn<int>("status");
    // The development server's answer for an order number it does not have (it lost its orders in a restart).
    QTest::newRow("as a 200") << 200;
    QTest::newRow("as a 404") << 404;
}

void HomePurchaseTest::orderUnknownToShop()
{
    QFETCH(int, status);
    ScriptedShop shop;
    // Answers for successive orders: the first creation gives TV1, the second TV2.
    shop.creates = {CannedReply::json(orderReply(0, "TV1")), CannedReply::json(orderReply(0, "TV2"))};
    ShopPage page(shop);
    QSignalSpy changed(page.state.get(), &MyHomePageState::changed);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->orderId(), QString("TV1"));
    QTRY_VERIFY(shop.count("order_no=TV1") >= 1);
    // Earlier changes are dropped, so that a signal counted below belongs to the loss of the
    // order.
    changed.clear();

    // The answer is tied to the number TV1; queries for TV2 keep getting the usual reply.
    shop.queries.insert("TV1", CannedReply::json(R"({"code":404,"msg":"订单不存在","data":null})", status));
    QTRY_COMPARE(page.state->paymentWait(), Wait::OrderGone);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(page.state->paymentNote(), QString("订单已失效，请点击“微信支付”重新生成二维码"));
    // Its code is shown no more: paying it would pay for nothing. Nor is it asked about again.
    QCOMPARE(page.state->payUrl(), QString());
    QVERIFY(!page.state->isPolling());
    QCOMPARE(page.state->phase(), Phase::Payment);

    // "微信支付" makes the same order again, with a code that can be paid.
    page.state->recreateOrder();
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    QCOMPARE(page.state->paymentWait(), Wait::Waiting);
    QCOMPARE(page.state->paymentNote(), kWaitingNote);
    QCOMPARE(page.state->payUrl(), QString("http://pay.example/TV2"));
    // The customer enters nothing again: phone, version, coupon and device are sent exactly as the
    // first time.
    QCOMPARE(shop.of("action=create").at(1).body, shop.of("action=create").at(0).body);
    QVERIFY(page.state->isPolling());
    // The lost order is not watched either: nobody can pay it.
    letPass(quickTiming().order.watchPeriod);
    const int asked = shop.count("order_no=TV1");
    letPass(quickTiming().order.watchPeriod, 4);
    QCOMPARE(shop.count("order_no=TV1"), asked);
    // The session of TV1 is gone from the page's children, and the one left belongs to TV2.
    QCOMPARE(page.state->findChildren<OrderSession *>().size(), 1);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(HomePurchaseTest)
#include "tst_home_purchase.moc"
