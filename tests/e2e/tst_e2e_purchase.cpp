// A purchase through the real shop window's widgets against the real development server.
#include "e2e/dev_server.h"
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/my_home_page.h"
#include "gui/home/qr_code_view.h"
#include "pages/home/order_lookup.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Plays the buyer at the real widgets while a local server takes the orders, and checks the window
// against both the page state and the server's files. Widgets are found by accessible name and
// only while visible, so a null result means hidden as well as absent, and the tests use that to
// check what the panel no longer shows. Two tests go from phone number to payment, one of them
// across a server restart; the third downloads an earlier order again and compares SHA-256
// digests.
template <typename T>
T *byName(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QByteArray sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A file that can't be opened reads as empty, which then fails the digest comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The server's answer to a POST of `body` (JSON when given) to `path`; its status, 0 without one.
int post(QNetworkAccessManager &network, const QString &url, const QJsonObject &body = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The wait keeps the event loop running so that the request can proceed. The 0 for a timeout
    // can't be mistaken for the 200 the callers expect.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return 0;
    reply->deleteLater();
    // A reply that ended without an HTTP answer has no status attribute, and toInt makes that 0 as
    // well.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

class E2ePurchaseTest : public QObject
{
    Q_OBJECT
private slots:
    void buyAVersion();
    void shopRestartLosesTheOrder();
    void reDownloadFromMyOrders_data();
    void reDownloadFromMyOrders();
};

void E2ePurchaseTest::buyAVersion()
{
    DevServer server;
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());

    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("02a0b1c2d3e4")}};
    HomeTiming timing;
    // Short polling lets the window notice a payment soon after the server records it.
    timing.order.pollPeriod = 100ms;
    Settings settings = Settings::compiledDefaults();
    // The setting gets the address with a closing slash, while base has none; the test's own paths
    // therefore begin with one.
    settings.shopBaseUrl = base + QLatin1Char('/');
    AppContext context{platform, settings, timing, {}};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    MyHomePageState &state = page->state();

    // The catalogue arrives and its first version is selected.
    auto *versions = byName<QComboBox>(page, QStringLiteral("选择版本"));
    QVERIFY(versions);
    // The box exists before the catalogue does, so its texts are read only after the entries have
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(versions->count() >= 3, 10000);
    QCOMPARE(versions->currentText(), versions->itemText(0));
    QVERIFY(versions->itemText(0).contains(QStringLiteral("标准版")));

    auto *phone = byName<QLineEdit>(page, QStringLiteral("手机号码"));
    QVERIFY(phone);
    QTest::keyClicks(phone, QStringLiteral("138-0013-8000 9"));
    // Hyphens and the space are dropped and the field stops at eleven digits: of the twelve typed,
    // the final 9 is refused.
    QCOMPARE(phone->text(), QStringLiteral("13800138000"));

    QTest::mouseClick(byName<QPushButton>(page, QStringLiteral("立即激活")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::Payment, 10000);
    QVERIFY(state.payUrl().startsWith(base + QStringLiteral("/pay/")));
    auto *code = byName<QrCodeView>(page, QStringLiteral("付款二维码"));
    QVERIFY(code);
    // The picture must encode the very address the state holds, or the buyer would pay for
    // something else.
    QCOMPARE(code->text(), state.payUrl());
    QVERIFY(!byName<QWidget>(page, QStringLiteral("点击获取二维码")));

    // The buyer pays on the server's payment page; the window notices by itself.
    QNetworkAccessManager network;
    // Marks the order paid on the server only. Nothing is told to the window, so the phase can
    // change only through its own polling.
    QNetworkRequest markPaid(QUrl(base + QStringLiteral("/test/mark-paid?order_no=") + state.orderId()));
    QNetworkReply *paid = network.post(markPaid, QByteArray());
    QTRY_VERIFY(paid->isFinished());
    QCOMPARE(paid->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::PaySuccess, 10000);
    QVERIFY(!state.isPolling());
    QVERIFY(page->paySuccessView()->isVisible());
    // Taken only after the success phase is reached, as the delivery is reached through a pointer.
    Delivery &delivery = *state.delivery();

    // The installer comes down by itself into the download folder, and the view follows it.
    QTRY_VERIFY_WITH_TIMEOUT(!delivery.downloadPath().isEmpty(), 10000);
    // The path is kept with native separators, so it is turned back before being compared with a
    // Qt path.
    QVERIFY(QDir::fromNativeSeparators(delivery.downloadPath()).startsWith(platform.folder.filePath("Downloads")));
    QTRY_COMPARE_WITH_TIMEOUT(delivery.downloadButton(), Delivery::Button::Completed, 20000);
    QVERIFY(byName<QWidget>(page, QStringLiteral("下载完成")));
    QCOMPARE(delivery.downloadedBytes(), delivery.totalBytes());

    // Fetches the installer a second time, independently of the window, from the address in the
    // order; equal digests then show that the saved file is what the server hands out.
    QNetworkReply *original = network.get(QNetworkRequest(QUrl(delivery.order().downloadUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(original->isFinished(), 10000);
    QFile saved(delivery.downloadPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256),
             QCryptographicHash::hash(original->readAll(), QCryptographicHash::Sha256));
}

void E2ePurchaseTest::shopRestartLosesTheOrder()
{
    // Held by pointer so that the server can be stopped and replaced in the middle of the test
    // while the window stays open.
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
    // A copy of the number, to tell the later order from this one.
    const QString lostOrder = state.orderId();
    QVERIFY(byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));

    // The server goes away: after a few unanswered checks the panel says so, and keeps its code.
    const quint16 port = QUrl(base).port();
    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(byName<QLabel>(page, QStringLiteral("网络连接中断，恢复后将继续确认付款")), 10000);
    QVERIFY(!byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));
    // An outage says nothing about the order, so the code stays usable and the address unchanged.
    QCOMPARE(byName<QrCodeView>(page, QStringLiteral("付款二维码"))->text(), state.payUrl());
    QVERIFY(!state.payUrl().isEmpty());

    // It comes back without its orders: the panel tells the buyer to make a new code, and hides the old one.
    server = std::make_unique<DevServer>(QStringList{}, port);
    QCOMPARE(server->waitForBase(), base);
    // Now the server answers but no longer knows the order. That is final, unlike silence, so the
    // text differs and the code gives way to the placeholder.
    QTRY_VERIFY_WITH_TIMEOUT(byName<QLabel>(page, QStringLiteral("订单已失效，请点击“微信支付”重新生成二维码")), 10000);
    QVERIFY(byName<QWidget>(page, QStringLiteral("点击获取二维码")));

    QTest::mouseClick(byName<QAbstractButton>(page, QStringLiteral("微信支付")), Qt::LeftButton);
    // The number must be filled in as well as different; an empty one would also differ from the
    // lost order.
    QTRY_VERIFY_WITH_TIMEOUT(!state.orderId().isEmpty() && state.orderId() != lostOrder, 10000);
    QTRY_VERIFY(byName<QLabel>(page, QStringLiteral("付款后将自动下载安装程序")));
    QVERIFY(!byName<QWidget>(page, QStringLiteral("点击获取二维码")));
    // The address must contain the new number, which shows that the code was not left over from
    // the lost order.
    QVERIFY(state.payUrl().startsWith(base + QStringLiteral("/pay/") + state.orderId()));
    QCOMPARE(byName<QrCodeView>(page, QStringLiteral("付款二维码"))->text(), state.payUrl());

    // And the new code is paid as usual.
    QNetworkAccessManager network;
    QNetworkReply *paid =
        network.post(QNetworkRequest(QUrl(base + QStringLiteral("/test/mark-paid?order_no=") + state.orderId())), QByteArray());
    QTRY_VERIFY(paid->isFinished());
    QTRY_COMPARE_WITH_TIMEOUT(state.phase(), MyHomePageState::Phase::PaySuccess, 10000);
}

void E2ePurchaseTest::reDownloadFromMyOrders_data()
{
    // Passed on to the server at its start; it sets the installer's size and, in the last row, a
    // wrong digest to announce.
    QTest::addColumn<QString>("installerQuery");
    QTest::addColumn<bool>("rowNamesDigest");   // false: the order is seeded without one
    QTest::addColumn<bool>("fileChanged");      // the installer changed on the server after the order
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the row's digest, the installer's bytes") << "size=300000" << true << false << true;
    // The row keeps the digest of the installer as it was when the order was seeded, so bytes
    // changed afterwards no longer match it.
    QTest::newRow("the row's digest, other bytes served") << "size=300000" << true << true << false;
    // With no digest in the row the announced one is what remains to check against, and being
    // wrong it must lead to a refusal.
    QTest::newRow("no digest in the row, a wrong one announced") << "size=300000&digest=wrong" << false << false << false;
}

void E2ePurchaseTest::reDownloadFromMyOrders()
{
    QFETCH(QString, installerQuery);
    QFETCH(bool, rowNamesDigest);
    QFETCH(bool, fileChanged);
    QFETCH(bool, accepted);
    DevServer server({QStringLiteral("--installer-query"), installerQuery});
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());

    // An order of this computer's, bought earlier.
    const QString device = QStringLiteral("02:A0:B1:C2:D3:E6");
    QNetworkAccessManager network;
    QJsonObject seed{{"device_id", device}, {"productName", QStringLiteral("旧版软件")}, {"installer", "reorder.exe"}};
    // Leaving the key out is not the same as sending it empty: without the key the row does come
    // back with a digest, as checked after the look-up.
    if (!rowNamesDigest)
        seed.insert("download_sha256", QString());
    QCOMPARE(post(network, base + QStringLiteral("/test/seed-order"), seed), 200);
    // Must follow the seeding, or the order would be recorded with the digest of the new bytes and
    // nothing would be refused.
    if (fileChanged)
        QCOMPARE(post(network, base + QStringLiteral("/test/file-version?name=reorder.exe&version=1")), 200);

    FakeHomeView view;
    QTemporaryDir folder;
    // The fake view's answer when the download asks for a folder.
    view.nextFolder = folder.path();
    OrderLookupTiming timing;
    // Waits of 10 ms keep the retries well inside the 20 seconds allowed for the refusal below.
    timing.download.retryWaits = {10ms, 10ms};
    // The look-up asks this function for the computer's identity; it must give the same device as
    // the seeded order for the row to be found.
    OrderLookup lookup(view, base + QLatin1Char('/'), ShopTimeouts(), [device] { return device; }, timing);
    lookup.showOrderQueryDialog();
    QTRY_COMPARE_WITH_TIMEOUT(lookup.queryResults().size(), 1, 10000);
    const OrderRecord row = lookup.queryResults().first();
    // Makes sure the row really has, or lacks, a digest as the case claims; otherwise the outcome
    // below would prove something else.
    QCOMPARE(row.downloadSha256.isEmpty(), !rowNamesDigest);

    // "立即下载" in the row.
    OrderDownloads &downloads = lookup.downloads();
    downloads.downloadOrderFile(row.downloadUrl);
    const QString target = QDir(folder.path()).filePath(QStringLiteral("reorder.exe"));
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(downloads.look(row.downloadUrl), OrderDownloads::Look::Completed, 20000);
        QCOMPARE(view.completedOrderPaths, QStringList{QDir::toNativeSeparators(target)});
        // toHex writes lower-case digits, so the row's digest has to be lower case too.
        QCOMPARE(sha256Of(fileBytes(target)).toHex(), row.downloadSha256.toLatin1());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!view.toasts.isEmpty(), 20000);
    QCOMPARE(view.toasts.first().text, QStringLiteral("安装程序校验失败，请重新下载"));
    // After a refusal the row offers the download again instead of staying failed or completed.
    QCOMPARE(downloads.look(row.downloadUrl), OrderDownloads::Look::Start);
    QVERIFY(view.completedOrderPaths.isEmpty());
    // Nothing of the refused bytes is left to be taken for the installer.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(E2ePurchaseTest)
#include "tst_e2e_purchase.moc"
