// A purchase through the real shop window's widgets against the real development server.
#include "e2e/dev_server.h"
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/my_home_page.h"
#include "gui/home/qr_code_view.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

template <typename T>
T *byName(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class E2ePurchaseTest : public QObject
{
    Q_OBJECT
private slots:
    void buyAVersion();
    void shopRestartLosesTheOrder();
};

void E2ePurchaseTest::buyAVersion()
{
    DevServer server;
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());

    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("02a0b1c2d3e4")}};
    HomeTiming timing;
    timing.order.pollPeriod = 100ms;
    Settings settings = Settings::compiledDefaults();
    settings.shopBaseUrl = base + QLatin1Char('/');
    AppContext context{platform, settings, timing, {}};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    MyHomePageState &state = page->state();

    // The catalogue arrives and its first version is selected.
    auto *versions = byName<QComboBox>(page, QStringLiteral("选择版本"));
    QVERIFY(versions);
    QTRY_VERIFY_WITH_TIMEOUT(versions->count() >= 3, 10000);
    QCOMPARE(versions->currentText(), versions->itemText(0));
    QVERIFY(versions->itemText(0).contains(QStringLiteral("标准版")));

    auto *phone = byName<QLineEdit>(page, QStringLiteral("手机号码"));
    QVERIFY(phone);
    QTest::keyClicks(phone, QStringLiteral("138-0013-8000 9"));
    QCOMPARE(phone->text(), QStringLiteral("13800138000"));

    QTest::mouseClick(byName<QPushButton>(page, QStringLiteral("立即激活")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::Payment, 10000);
    QVERIFY(state.payUrl().startsWith(base + QStringLiteral("/pay/")));
    auto *code = byName<QrCodeView>(page, QStringLiteral("付款二维码"));
    QVERIFY(code);
    QCOMPARE(code->text(), state.payUrl());
    QVERIFY(!byName<QWidget>(page, QStringLiteral("点击获取二维码")));

    // The buyer pays on the server's payment page; the window notices by itself.
    QNetworkAccessManager network;
    QNetworkRequest markPaid(QUrl(base + QStringLiteral("/test/mark-paid?order_no=") + state.orderId()));
    QNetworkReply *paid = network.post(markPaid, QByteArray());
    QTRY_VERIFY(paid->isFinished());
    QCOMPARE(paid->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::PaySuccess, 10000);
    QVERIFY(!state.isPolling());
    QVERIFY(page->paySuccessView()->isVisible());
    Delivery &delivery = *state.delivery();

    // The installer comes down by itself into the download folder, and the view follows it.
    QTRY_VERIFY_WITH_TIMEOUT(!delivery.downloadPath().isEmpty(), 10000);
    QVERIFY(QDir::fromNativeSeparators(delivery.downloadPath()).startsWith(platform.folder.filePath("Downloads")));
    QTRY_COMPARE_WITH_TIMEOUT(delivery.downloadButton(), Delivery::Button::Completed, 20000);
    QVERIFY(byName<QWidget>(page, QStringLiteral("下载完成")));
    QCOMPARE(delivery.downloadedBytes(), delivery.totalBytes());

    QNetworkReply *original = network.get(QNetworkRequest(QUrl(delivery.order().downloadUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(original->isFinished(), 10000);
    QFile saved(delivery.downloadPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256),
             QCryptographicHash::hash(original->readAll(), QCryptographicHash::Sha256));
}

void E2ePurchaseTest::shopRestartLosesTheOrder()
{
    auto server = std::make_unique<DevServer>();
    const QString base = server->waitForBase();
    QVERIFY(!base.isEmpty());

    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("02a0b1c2d3e5")}};
    HomeTiming timing;
    timing.order.pollPeriod = 100ms;
    Settings settings = Settings::compiledDefaults();
    settings.shopBaseUrl = base + QLatin1Char('/');
    AppContext context{platform, settings, timing, {}};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    MyHomePageState &state = page->state();
    QTRY_VERIFY_WITH_TIMEOUT(!state.versions().isEmpty(), 10000);
    QTest::keyClicks(byName<QLineEdit>(page, QStringLiteral("手机号码")), QStringLiteral("13800138000"));
    QTest::mouseClick(byName<QPushButton>(page, QStringLiteral("立即激活")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::Payment, 10000);
    const QString lostOrder = state.orderId();
    QVERIFY(byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));

    // The server goes away: after a few unanswered checks the panel says so, and keeps its code.
    const quint16 port = QUrl(base).port();
    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(byName<QLabel>(page, QStringLiteral("网络连接中断，恢复后将继续确认付款")), 10000);
    QVERIFY(!byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));
    QCOMPARE(byName<QrCodeView>(page, QStringLiteral("付款二维码"))->text(), state.payUrl());
    QVERIFY(!state.payUrl().isEmpty());

    // It comes back without its orders: the panel tells the buyer to make a new code, and hides the old one.
    server = std::make_unique<DevServer>(QStringList{}, port);
    QCOMPARE(server->waitForBase(), base);
    QTRY_VERIFY_WITH_TIMEOUT(byName<QLabel>(page, QStringLiteral("订单已失效，请点击“微信支付”重新生成二维码")), 10000);
    QVERIFY(byName<QWidget>(page, QStringLiteral("点击获取二维码")));

    QTest::mouseClick(byName<QAbstractButton>(page, QStringLiteral("微信支付")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!state.orderId().isEmpty() && state.orderId() != lostOrder, 10000);
    QTRY_VERIFY(byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));
    QVERIFY(!byName<QWidget>(page, QStringLiteral("点击获取二维码")));
    QVERIFY(state.payUrl().startsWith(base + QStringLiteral("/pay/") + state.orderId()));
    QCOMPARE(byName<QrCodeView>(page, QStringLiteral("付款二维码"))->text(), state.payUrl());

    // And the new code is paid as usual.
    QNetworkAccessManager network;
    QNetworkReply *paid =
        network.post(QNetworkRequest(QUrl(base + QStringLiteral("/test/mark-paid?order_no=") + state.orderId())), QByteArray());
    QTRY_VERIFY(paid->isFinished());
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::PaySuccess, 10000);
}

QTEST_MAIN(E2ePurchaseTest)
#include "tst_e2e_purchase.moc"
