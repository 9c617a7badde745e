// The purchase flow of the main page, driven headless against a scripted shop server.
#include "core/fake_http_server.h"
#include "home_fakes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;

namespace {

// Raw string literals spanning lines confuse moc, so the fixtures are kept on single lines.
const QByteArray kCatalogue = R"({"code":0,"data":[{"id":1,"name":"标准版","price":"27.00"},)"
                              R"({"id":"2","name":"专业版","price":39},{"id":3,"name":"学生版","price":"8.80"}]})";

QByteArray orderReply(int payStatus, const QString &orderId = "TV1", const QString &price = "17.00")
{
    const QJsonObject data{{"orderId", orderId},
                           {"payUrl", "http://pay.example/" + orderId},
                           {"payStatus", payStatus},
                           {"softPrice", "27.00"},
                           {"couponSoftPrice", price},
                           {"video_url", "http://v/1"},
                           {"download_url", "http://d/1.exe"}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

QByteArray queryReply(int payStatus)
{
    const QJsonObject data{{"orderId", "TV1"}, {"payStatus", payStatus}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// A shop whose every action answers from its own slot; the requests of each action are counted.
class ScriptedShop
{
public:
    ScriptedShop()
    {
        catalogue = CannedReply::json(kCatalogue);
        create = CannedReply::json(orderReply(0));
        query = CannedReply::json(queryReply(0));
        bind = CannedReply::json(R"({"code":0})");
        list = CannedReply::json(R"({"code":0,"data":[]})");
        server.setHandler([this](const RecordedRequest &request) {
            const QByteArray target = request.target;
            if (target.startsWith("/api/software.php"))
                return catalogue;
            if (target.contains("action=create"))
                return create;
            if (target.contains("action=query"))
                return query;
            if (target.contains("action=bind_phone"))
                return bind;
            if (target.contains("action=list"))
                return list;
            return CannedReply::json("{}", 404);
        });
    }

    int count(const QByteArray &what) const
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&](const RecordedRequest &r) { return r.target.contains(what); }));
    }
    QList<RecordedRequest> of(const QByteArray &what) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : server.requests())
            if (r.target.contains(what))
                found.append(r);
        return found;
    }

    FakeHttpServer server;
    CannedReply catalogue, create, query, bind, list;
};

HomeTiming quick()
{
    HomeTiming timing;
    timing.catalogueRetryDelay = 10ms;
    timing.deviceIdPoll = 5ms;
    timing.orderDecisionDelay = 20ms;
    timing.paymentPollPeriod = 20ms;
    timing.progressDuration = 20ms;
    timing.shop.catalogue = 300ms;
    timing.shop.paymentQuery = 300ms;
    timing.shop.orderList = 300ms;
    return timing;
}

// One main page against the scripted shop, started up.
struct Page
{
    explicit Page(ScriptedShop &shop, bool withDeviceId = true, const QString &baseUrl = QString())
    {
        if (withDeviceId)
            platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
        Settings settings = offlineSettings();
        settings.shopBaseUrl = baseUrl.isEmpty() ? shop.server.url() : baseUrl;
        state = std::make_unique<MyHomePageState>(view, platform, settings, quick());
        state->initState();
    }

    // Types a number and presses "立即激活" once the catalogue is there.
    void activateWith(const QString &phone)
    {
        QTRY_VERIFY(!state->versions().isEmpty());
        state->phoneController().setText(phone);
        state->_activate();
    }

    FakeHomeView view;
    FakePlatform platform;
    std::unique_ptr<MyHomePageState> state;
};

} // namespace

class HomePurchaseTest : public QObject
{
    Q_OBJECT
private slots:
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
    void paymentPollsUntilPaid_data();
    void paymentPollsUntilPaid();
    void pollingSurvivesErrorsAndStopsOnReturn();
    void latePaidAnswersEnterPaySuccessOnce();
};

void HomePurchaseTest::catalogueFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("log");   // a pattern of the log line of each attempt
    QTest::newRow("status 500") << "500" << "服务器返回错误: 500" << "^Error fetching data: 500$";
    QTest::newRow("unreachable") << "refused" << "网络连接失败，请检查网络设置" << "^网络连接失败\\(SocketException\\): ";
    QTest::newRow("time-out") << "stall" << "网络请求超时，请检查网络连接" << "^请求超时: ";
    QTest::newRow("not JSON") << "html" << "网络连接失败: " << "^Error fetching data: ";
    QTest::newRow("data not a list") << "object" << "网络连接失败: " << "^Error fetching data: ";
}

void HomePurchaseTest::catalogueFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, dialog);
    QFETCH(QString, log);
    ScriptedShop shop;
    if (kind == "500")
        shop.catalogue = CannedReply::json("{}", 500);
    else if (kind == "stall")
        shop.catalogue = CannedReply::stall();
    else if (kind == "html")
        shop.catalogue = CannedReply::withContentType("text/html", "<html>oops</html>");
    else if (kind == "object")
        shop.catalogue = CannedReply::json(R"({"code":0,"data":{"id":1}})");
    for (int attempt = 0; attempt < 4; ++attempt)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(log));

    Page page(shop, true, kind == "refused" ? QStringLiteral("http://127.0.0.1:9/") : QString());
    QTRY_COMPARE_WITH_TIMEOUT(page.view.errorDialogs.size(), 1, 5000);
    QVERIFY(page.view.errorDialogs.first().startsWith(dialog));
    if (kind != "refused")
        QCOMPARE(shop.count("/api/software.php"), 4);
    QTest::qWait(50);
    QCOMPARE(page.view.errorDialogs.size(), 1);
    QVERIFY(page.state->versions().isEmpty());
    QCOMPARE(page.state->phase(), Phase::Selection);
}

void HomePurchaseTest::catalogueSelectsFirstAndRetries()
{
    ScriptedShop shop;
    shop.catalogue = CannedReply::json("{}", 503);
    Page page(shop);
    QTRY_COMPARE(page.view.errorDialogs.size(), 1);

    // "重试" starts over with four fresh attempts; this time the shop answers.
    shop.catalogue = CannedReply::json(kCatalogue);
    page.view.retryLastDialog();
    QTRY_COMPARE(page.state->versions().size(), 3);
    QCOMPARE(*page.state->selectedVersion(), QString("标准版"));
    QCOMPARE(page.state->selectedVersionId(), QString("1"));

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
    QTest::addColumn<int>("listQueries");

    const QByteArray bought = R"({"code":0,"data":[{"productName":"专业版","download_url":"http://d/2.exe"},)"
                              R"({"productName":"学生版","download_url":"http://d/3.exe"}]})";
    QTest::newRow("first paid order selected") << kCatalogue << bought << true << "专业版" << 1;
    QTest::newRow("paid product not in catalogue")
        << kCatalogue << QByteArray(R"({"code":0,"data":[{"productName":"旧版","download_url":"http://d/x.exe"}]})") << true
        << "标准版" << 1;
    QTest::newRow("no orders") << kCatalogue << QByteArray(R"({"code":0,"data":[]})") << true << "标准版" << 1;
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
    Page page(shop, deviceId);
    QTRY_VERIFY(shop.count("/api/software.php") == 1);
    // Long enough for the device-id wait (50 × 5 ms) and the order list to run their course.
    QTest::qWait(400);
    QCOMPARE(page.state->selectedVersion().value_or(QString()), selected);
    QCOMPARE(shop.count("action=list"), listQueries);
    if (listQueries)
        QVERIFY(shop.of("action=list").first().target.contains("device_id=0A:1B:2C:3D:4E:5F"));
}

void HomePurchaseTest::activationChecks_data()
{
    QTest::addColumn<bool>("withCatalogue");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("toast");   // "" = accepted

    QTest::newRow("no version") << false << "13800138000" << "请先选择版本";
    QTest::newRow("empty phone") << true << "   " << "请输入手机号";
    QTest::newRow("too short") << true << "1380013800" << "手机号格式有误";
    QTest::newRow("bad second digit") << true << "12800138000" << "手机号格式有误";
    QTest::newRow("country code") << true << "86138001380" << "手机号格式有误";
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
    Page page(shop);
    QTRY_COMPARE(shop.count("/api/software.php"), 1);
    QTest::qWait(20);
    page.state->phoneController().setText(phone);
    page.state->_activate();

    if (!toast.isEmpty()) {
        QCOMPARE(page.view.toasts, (QList<FakeHomeView::ShownToast>{{toast, HomeView::Toast::Plain}}));
        QCOMPARE(page.state->phase(), Phase::Selection);
        QVERIFY(page.state->isActivateEnabled());
        QTest::qWait(30);
        QCOMPARE(shop.count("action=create"), 0);
        return;
    }
    QCOMPARE(page.state->phase(), Phase::OrderCreation);
    QVERIFY(!page.state->isActivateEnabled());
    QTRY_COMPARE(shop.count("action=create"), 1);
    const RecordedRequest create = shop.of("action=create").first();
    QCOMPARE(create.body,
             QByteArray(R"({"phone":"13800138000","software_id":"1","coupon":"","device_id":"0A:1B:2C:3D:4E:5F","strict_verify":1})"));
    // The accepted number is remembered for the next run, trimmed.
    QFile saved(QDir(page.platform.documents).filePath("saved_phone.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("13800138000"));
    // A second tap while the order is on its way does nothing.
    page.state->_activate();
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(shop.count("action=create"), 1);
}

void HomePurchaseTest::orderCreationFails()
{
    ScriptedShop shop;
    shop.create = CannedReply::json("{}", 500);
    Page page(shop);
    QTest::ignoreMessage(QtDebugMsg, "Error: 500");
    page.activateWith("13800138000");
    QTRY_COMPARE(page.view.toasts.size(), 1);
    QCOMPARE(page.view.toasts.first().text, QString("网络请求失败，请重试"));
    QCOMPARE(page.view.toasts.first().kind, HomeView::Toast::Failure);
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(page.state->isActivateEnabled());
    QCOMPARE(shop.count("action=query"), 0);
}

void HomePurchaseTest::recreationFailureKeepsPanel()
{
    ScriptedShop shop;
    Page page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->payUrl(), QString("http://pay.example/TV1"));
    QCOMPARE(page.state->couponSoftPrice(), QString("17.00"));
    QCOMPARE(page.state->softPrice(), QString("27.00"));

    // "微信支付" creates the order again; the shop fails this time: the old order stays on screen.
    shop.create = CannedReply::close();
    page.state->recreateOrder();
    QTRY_COMPARE(page.view.toasts.size(), 1);
    QCOMPARE(page.state->phase(), Phase::Payment);
    QCOMPARE(page.state->orderId(), QString("TV1"));
    QVERIFY(page.state->isActivateEnabled());

    // And when it succeeds the new order replaces the old one, without the coupon.
    shop.create = CannedReply::json(orderReply(0, "TV2", "-5"));
    page.state->recreateOrder();
    QTRY_COMPARE(page.state->orderId(), QString("TV2"));
    QCOMPARE(page.state->couponSoftPrice(), QString("0.00"));
    QVERIFY(shop.of("action=create").last().body.contains(R"("coupon":"")"));
    QVERIFY(page.state->isPolling());
}

void HomePurchaseTest::paidReplySkipsPayment()
{
    ScriptedShop shop;
    shop.create = CannedReply::json(orderReply(1));
    Page page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QCOMPARE(paid.count(), 1);
    QCOMPARE(page.state->downloadUrl(), QString("http://d/1.exe"));
    QTest::qWait(80);
    QCOMPARE(shop.count("action=query"), 0);
    QVERIFY(!page.state->isPolling());
}

void HomePurchaseTest::paymentPollsUntilPaid_data()
{
    QTest::addColumn<QString>("phoneAtPayment");
    QTest::addColumn<int>("binds");
    QTest::newRow("valid phone is bound") << "13800138000" << 1;
    QTest::newRow("invalid phone is not") << "1380013" << 0;
}

void HomePurchaseTest::paymentPollsUntilPaid()
{
    QFETCH(QString, phoneAtPayment);
    QFETCH(int, binds);
    ScriptedShop shop;
    Page page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QTRY_VERIFY(shop.count("action=query") >= 2);
    QVERIFY(shop.of("action=query").first().target.endsWith("action=query&order_no=TV1"));

    page.state->phoneController().setText(phoneAtPayment);
    shop.query = CannedReply::json(queryReply(1));
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QTest::qWait(80);
    QCOMPARE(paid.count(), 1);
    QCOMPARE(shop.count("action=bind_phone"), binds);
    if (binds)
        QCOMPARE(shop.of("action=bind_phone").first().body, QByteArray(R"({"order_no":"TV1","phone":"13800138000"})"));
    const int queries = shop.count("action=query");
    QTest::qWait(80);
    QCOMPARE(shop.count("action=query"), queries);
}

void HomePurchaseTest::pollingSurvivesErrorsAndStopsOnReturn()
{
    ScriptedShop shop;
    shop.query = CannedReply::json("{}", 404);
    Page page(shop);
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::Payment);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^轮询支付状态出错: .*请求失败: 404"));
    // Polling goes on after a failed query.
    QTRY_VERIFY(shop.count("action=query") >= 3);

    page.state->_returnToSelection();
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(page.state->isActivateEnabled());
    QVERIFY(!page.state->isPolling());
    QTest::qWait(30);
    const int queries = shop.count("action=query");
    QTest::qWait(100);
    QCOMPARE(shop.count("action=query"), queries);
}

void HomePurchaseTest::latePaidAnswersEnterPaySuccessOnce()
{
    ScriptedShop shop;
    Page page(shop);
    QSignalSpy paid(page.state.get(), &MyHomePageState::paySuccessEntered);
    // Every query takes longer than the poll period, so several are in flight when the first says paid.
    shop.query = CannedReply::json(queryReply(1));
    shop.query.delay = 90ms;
    page.activateWith("13800138000");
    QTRY_COMPARE(page.state->phase(), Phase::PaySuccess);
    QVERIFY(shop.count("action=query") >= 3);
    QTest::qWait(250);
    QCOMPARE(paid.count(), 1);
    QCOMPARE(shop.count("action=bind_phone"), 1);
}

QTEST_GUILESS_MAIN(HomePurchaseTest)
#include "tst_home_purchase.moc"
