/*
 * Builds the shop window and the chat window through createWindow, as a launch would, and checks
 * what each one is given: size limits, title, frame, page and behaviour on closing. The launch
 * arguments alone decide which window comes out; the context is made the same way for both. Each
 * test first waits for the window to show, then reads its properties, and closes it last because
 * that ends its use.
 */
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/chat/customer_service_page.h"
#include "gui/home/my_home_page.h"

#include <QApplication>
#include <QTest>

class WindowOptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void mainWindow();
    void chatWindow();
};

void WindowOptionsTest::mainWindow()
{
    FakePlatform platform;
    AppContext context{platform, offlineSettings(), {}, {}};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());

    QCOMPARE(window->size(), QSize(1050, 641));
    QCOMPARE(window->minimumSize(), QSize(1050, 641));
    // Equal minimum and maximum sizes are what keep the user from resizing this window.
    QCOMPARE(window->maximumSize(), QSize(1050, 641));
    QCOMPARE(window->windowTitle(), QString("Torvane"));
    QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(!window->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(qobject_cast<MyHomePage *>(window->page()));
    QVERIFY(window->isPreventClose());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect centred(QPoint(), window->size());
    centred.moveCenter(screen.center());
    // The clamp matters on a screen smaller than the window: on a 1000 × 600 area at 0,0 the
    // centred corner would be negative, and qMax moves it to 0,0.
    QCOMPARE(window->pos(), QPoint(qMax(centred.left(), screen.left()), qMax(centred.top(), screen.top())));

    // The close button asks the page: before buying, the first close offers the coupon and keeps the
    // window; the next one lets it go.
    auto *page = qobject_cast<MyHomePage *>(window->page());
    window->close();
    QTRY_VERIFY(page->couponPopup());
    QVERIFY(window->isVisible());
    window->close();
    QTRY_VERIFY(!window->isVisible());
}

void WindowOptionsTest::chatWindow()
{
    FakePlatform platform;
    AppContext context{platform, offlineSettings(), {}, {}};
    // The switch stands third here, so parsing must not depend on the order of the arguments.
    const LaunchArguments arguments = LaunchArguments::parse(
        {"--device=AA:BB:CC:DD:EE:FF", "--phone= 138", "--cs", "--software=专业版", "--order_domain=shop.example"});
    const std::unique_ptr<AppWindow> window = createWindow(arguments, context);
    QTRY_VERIFY(window->isVisible());

    QCOMPARE(window->size(), QSize(850, 620));
    QCOMPARE(window->minimumSize(), QSize(700, 500));
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(window->windowTitle(), QString("在线客服"));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window->windowType(), Qt::Window);   // shown on the taskbar

    auto *page = qobject_cast<CustomerServicePage *>(window->page());
    QVERIFY(page);
    QCOMPARE(page->deviceId(), QString("AA:BB:CC:DD:EE:FF"));
    // The leading space survives: the value is passed on as given, not trimmed.
    QCOMPARE(page->phone(), QString(" 138"));
    QCOMPARE(page->softwareName(), QString("专业版"));
    QCOMPARE(page->orderDomain(), QString("shop.example"));
    QCOMPARE(page->platform(), QString("Windows"));
    QVERIFY(page->isDesktop());

    // A size below the minimum is raised to it, so 300 × 200 becomes 700 × 500.
    window->resize(300, 200);
    QCOMPARE(window->size(), QSize(700, 500));
    QVERIFY(window->close());
}

QTEST_MAIN(WindowOptionsTest)
#include "tst_window_options.moc"
