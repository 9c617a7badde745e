// The side buttons of the shop window with real widgets: their column, their pulse, and what
// "联系客服" and "软件售后" do.
#include "core/fake_http_server.h"
#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/my_home_page.h"
#include "gui/home/promo_popup.h"
#include "gui/home/side_button_area.h"
#include "gui/widgets/blink_animation.h"
#include "gui/widgets/modal_overlay.h"
#include "pages/home_fakes.h"

#ifndef Q_OS_WIN
#include "platform/posix/window_link.h"
#endif

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

#ifndef Q_OS_WIN
// A machine whose chat windows are found over the real local socket at `address`; starts are recorded.
class LinkedPlatform : public FakePlatform
{
public:
    // Two platforms built on one address reach each other: one listens there, the other sends its
    // raise request there.
    explicit LinkedPlatform(const QString &address) : _link(address) {}

    QCoro::Task<bool> raiseWindow(WindowRole) override
    {
        // The local copy lives in the coroutine frame, so the string outlasts the suspended
        // request.
        const QString address = _link.address();
        co_return co_await WindowLink::requestRaise(address);
    }
    void listenForRaise(WindowRole role, std::function<void()> raise) override
    {
        // Other roles are dropped without listening, so a shop window whose platform has the same
        // address cannot take it from the chat window. A failed listen fails the running test.
        if (role == WindowRole::Chat)
            QVERIFY(_link.listen(std::move(raise)));
    }

private:
    WindowLink _link;
};
#endif

// An empty argument list selects the shop window. The context holds the caller's platform, so the
// platform has to outlive the returned window: declare it first, and the window is destroyed
// before it.
std::unique_ptr<AppWindow> shopWindow(Platform &platform, Settings settings = offlineSettings())
{
    AppContext context{platform, std::move(settings), {}, {}};
    return createWindow(LaunchArguments::parse({}), context);
}

// The cast gives null for a window that shows another page, so pass it shop windows, whose page
// the callers use unchecked.
MyHomePage *homePage(AppWindow &window)
{
    return qobject_cast<MyHomePage *>(window.page());
}

} // namespace

class SideButtonsTest : public QObject
{
    Q_OBJECT
private slots:
    void column();
    void framesPulseTogether();
    void chatButtonStartsTheChatWindow();
    void afterSalesButtonShowsThePromotion();
#ifndef Q_OS_WIN
    void runningChatWindowIsBroughtBack();
#endif
};

void SideButtonsTest::column()
{
    FakePlatform platform;
    const auto window = shopWindow(platform);
    // Geometry is read after the window is shown, because the layouts give the widgets their final
    // places by then.
    QTRY_VERIFY(window->isVisible());
    SideButtonArea *area = homePage(*window)->sideButtons();
    QCOMPARE(area->width(), 180);

    QList<BlinkButton *> buttons{area->chatButton(), area->afterSalesButton(), area->ordersButton()};
    QStringList texts;
    for (BlinkButton *button : buttons)
        texts.append(button->text());
    QCOMPARE(texts, (QStringList{"联系客服", "软件售后", "我的订单"}));

    QWidget *box = buttons[0]->parentWidget();
    // The 140-pixel box is centred in the 180-pixel column, so its left edge is at (180 - 140) / 2
    // = 20.
    QCOMPARE(box->geometry(), QRect((180 - 140) / 2, 26, 140, 175));
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a bottom of 59 and
    // a next top of 70 leave 70 - 59 - 1 = 10 free rows.
    for (int i = 1; i < 3; ++i)
        QCOMPARE(buttons[i]->geometry().top() - buttons[i - 1]->geometry().bottom() - 1, 10);
    for (BlinkButton *button : buttons) {
        QCOMPARE(button->geometry().left(), 12);
        // right() is inclusive too: a button 116 wide at 12 ends at 127, and 140 - 1 - 127 = 12.
        QCOMPARE(box->width() - 1 - button->geometry().right(), 12);
    }
    const int above = buttons[0]->geometry().top();
    const int below = box->height() - 1 - buttons[2]->geometry().bottom();
    // When the height left over is odd it cannot be split evenly, so the two margins may differ by
    // one pixel.
    QVERIFY2(above >= 12 && qAbs(above - below) <= 1, qPrintable(QString("%1 above, %2 below").arg(above).arg(below)));
}

void SideButtonsTest::framesPulseTogether()
{
    FakePlatform platform;
    const auto window = shopWindow(platform);
    MyHomePage *page = homePage(*window);
    auto *blink = page->findChild<BlinkAnimation *>();
    QVERIFY(blink);
    SideButtonArea *area = page->sideButtons();

    // The bounds start at the wrong ends, so the first opacity replaces both: 0.6 gives lowest 0.6
    // and highest 0.6.
    qreal lowest = 1;
    qreal highest = 0;
    int apart = 0;
    // Qt calls slots in the order they were connected. This one is connected after the page was
    // built, so it compares the buttons after slots connected during construction have run.
    connect(blink, &BlinkAnimation::opacityChanged, this, [&](qreal opacity) {
        for (BlinkButton *button : {area->chatButton(), area->afterSalesButton(), area->ordersButton()}) {
            if (!qFuzzyCompare(button->frameOpacity(), opacity))
                ++apart;
        }
        lowest = std::min(lowest, opacity);
        highest = std::max(highest, opacity);
    });
    // Seeing both ends of the pulse proves that the signal fired and the value moved; without this
    // wait, a still animation would leave `apart` at 0 and pass.
    QTRY_VERIFY_WITH_TIMEOUT(lowest < 0.35 && highest > 0.95, 5000);
    QCOMPARE(apart, 0);
}

void SideButtonsTest::chatButtonStartsTheChatWindow()
{
    FakePlatform platform;
    const auto window = shopWindow(platform);
    MyHomePage *page = homePage(*window);
    page->state().phoneController().setText(QStringLiteral("13800138000"));

    QTest::mouseClick(page->sideButtons()->chatButton(), Qt::LeftButton);
    QTRY_COMPARE(platform.starts.size(), 1);
    // The click must ask for a running chat window once as well as start one, so a start without
    // that request fails here.
    QCOMPARE(platform.raiseRequests, 1);
    QCOMPARE(platform.starts[0].program, QCoreApplication::applicationFilePath());
    const QStringList arguments = platform.starts[0].arguments;
    // The count covers all five arguments, but just the switch and the phone are compared by value
    // and position.
    QCOMPARE(arguments.size(), 5);
    QCOMPARE(arguments[0], QString("--cs"));
    QCOMPARE(arguments[2], QString("--phone=13800138000"));
}

void SideButtonsTest::afterSalesButtonShowsThePromotion()
{
    FakeHttpServer server;
    // The picture request gets no answer, so the popup has to open and close while its download is
    // still pending.
    server.enqueue(CannedReply::stall());
    Settings settings = offlineSettings();
    // Set before the window is made, because shopWindow takes the settings by value.
    settings.promoImageUrl = server.url("promo.png");
    FakePlatform platform;
    const auto window = shopWindow(platform, settings);
    MyHomePage *page = homePage(*window);
    QTRY_VERIFY(window->isVisible());

    QTest::mouseClick(page->sideButtons()->afterSalesButton(), Qt::LeftButton);
    // There is no wait here: the popup must exist and be visible by the time the click returns.
    auto *popup = page->findChild<PromoPopup *>();
    QVERIFY(popup && popup->isVisible());
    QTRY_COMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].target, QByteArray("/promo.png"));
    // The popup covers the whole page, the buttons included.
    auto *overlay = page->findChild<ModalOverlay *>();
    QCOMPARE(overlay->geometry(), page->rect());

    QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
    // Finding no child means the popup has been destroyed, not merely hidden; the retry leaves
    // time for a deferred deletion.
    QTRY_VERIFY(!page->findChild<PromoPopup *>());
}

#ifndef Q_OS_WIN
// Plays two processes inside one: each window has its own platform, and the two meet at the shared
// socket address.
void SideButtonsTest::runningChatWindowIsBroughtBack()
{
    QTemporaryDir folder;
    const QString address = folder.filePath(QStringLiteral("torvane-chat"));
    // Held by pointer so that the test can destroy it midway, as the end of the chat process
    // would.
    auto chatPlatform = std::make_unique<LinkedPlatform>(address);
    AppContext chatContext{*chatPlatform, offlineSettings(), {}, {}};
    auto chat = createWindow(LaunchArguments::parse({"--cs"}), chatContext);
    QTRY_VERIFY(chat->isVisible());

    LinkedPlatform shopPlatform(address);
    const auto shop = shopWindow(shopPlatform);
    // The shop must hold the focus first, or the later check that the chat window is active could
    // pass without any raise.
    QTRY_VERIFY(shop->isActiveWindow());
    chat->setWindowState(Qt::WindowMinimized);

    QPushButton *chatButton = homePage(*shop)->sideButtons()->chatButton();
    QTest::mouseClick(chatButton, Qt::LeftButton);
    QTRY_VERIFY(chat->isActiveWindow());
    QVERIFY(!(chat->windowState() & Qt::WindowMinimized));
    // Waits for the first opening to end, so that no start can still follow the next check and the
    // second tap does not fall into the first.
    QTRY_VERIFY(!homePage(*shop)->state().isOpeningChat());
    QVERIFY(shopPlatform.starts.isEmpty());

    // Once the chat window has gone with its process, the same tap starts a new one.
    chat.reset();
    // Goes after the window that uses it. Its WindowLink goes with it, so the next raise request
    // finds no listener.
    chatPlatform.reset();
    QTest::mouseClick(chatButton, Qt::LeftButton);
    QTRY_COMPARE(shopPlatform.starts.size(), 1);
}
#endif

QTEST_MAIN(SideButtonsTest)
#include "tst_side_buttons.moc"
