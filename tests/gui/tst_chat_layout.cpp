// The chat window's widgets as the page's state moves: status strip, banner, input bar, list, close.
#include "pages/chat_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/chat/chat_icons.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/message_canvas.h"
#include "gui/chat/display_panel.h"
#include "gui/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

using namespace std::chrono_literals;
using Access = CustomerServicePageStateTestAccess;

namespace {

// Starts the chat window with a phone number on the command line and reads its widgets by object
// name. The server double is the caller's and has to outlive it. The window is declared after the
// platform, so it is destroyed first.
struct ChatWindow
{
    explicit ChatWindow(ChatServerDouble &server)
    {
        ChatTiming timing;
        // With no timed poll coming due during a test, the tests push online changes and new
        // messages into the page's state themselves, through Access.
        timing.pollPeriod = 1h;
        timing.stayOnTopDuration = 50ms;
        AppContext context{platform, server.settings(), {}, timing};
        window = createWindow(LaunchArguments::parse({"--cs", "--device=DEV", "--phone=13800138000"}), context);
        page = qobject_cast<CustomerServicePage *>(window->page());
    }

    template <typename T>
    T *find(const QString &name) const
    {
        return page->findChild<T *>(name);
    }
    // Reads the colour from the palette and not from painted pixels, so it also works before the
    // window is visible.
    QColor stripColour() const { return find<QWidget>("statusStrip")->palette().color(QPalette::Window); }
    // isVisible() is true only when the parents are visible too, so this says nothing useful about
    // a widget until the window itself is up.
    bool shown(const QString &name) const { return find<QWidget>(name)->isVisible(); }

    FakePlatform platform;
    std::unique_ptr<AppWindow> window;
    CustomerServicePage *page = nullptr;
};

} // namespace

class ChatLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void statesAndTheirWidgets_data();
    void statesAndTheirWidgets();
    void typingAndEnterSends();
    void pushedReplyLeavesAReaderWhereTheyAre();
    void closeButtonEndsTheSessionThenCloses();
};

// The first two columns set up the server before the window exists, and the third sends an event
// after connecting. The rest is what the widgets must then show.
void ChatLayoutTest::statesAndTheirWidgets_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("registerAccepted");
    QTest::addColumn<bool>("offlineEvent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("strip");
    QTest::addColumn<QChar>("icon");
    QTest::addColumn<bool>("inputBar");
    QTest::addColumn<bool>("banner");

    QTest::newRow("serving") << true << true << false << "客服为您服务中" << QColor(Qt::white)
                             << theme::icon::kCheckCircle << true << false;
    QTest::newRow("registration failed") << true << false << false << "连接失败，请检查网络" << QColor(0xFFF8E1)
                                         << theme::icon::kWifiOff << false << true;
    // Registration would be accepted here, yet with the service offline the page still shows the
    // banner and no input bar.
    QTest::newRow("offline at start") << false << true << false << "客服未上班，请稍后再试" << QColor(0xFFEBEE)
                                      << theme::icon::kWifiOff << false << true;
    // The session stays open and the server keeps what the user writes: away, not connected, and the
    // input bar stays.
    QTest::newRow("went offline while ready") << true << true << true << "客服暂时离线，等待重新连接..."
                                              << QColor(0xFFEBEE) << chat_icons::kSchedule << true << false;
}

void ChatLayoutTest::statesAndTheirWidgets()
{
    QFETCH(bool, online);
    QFETCH(bool, registerAccepted);
    QFETCH(bool, offlineEvent);
    QFETCH(QString, status);
    QFETCH(QColor, strip);
    QFETCH(QChar, icon);
    QFETCH(bool, inputBar);
    QFETCH(bool, banner);

    ChatServerDouble server;
    server.online = online;
    server.registerAccepted = registerAccepted;
    server.history = {ChatServerDouble::message(1, "user", "text", false, "你好"),
                      ChatServerDouble::message(2, "service", "text", false, "您好，请问有什么可以帮您？")};
    ChatWindow chat(server);
    QVERIFY(chat.page);
    // Read straight after construction, with no wait in between, so this is the state before the
    // server's answers are handled.
    QCOMPARE(chat.find<QLabel>("statusText")->text(), QStringLiteral("正在连接客服..."));
    QCOMPARE(chat.stripColour(), QColor(0xFFF8E1));
    // The visibility checks further down need the window up, or they would be false for every
    // widget.
    QTRY_VERIFY(chat.window->isVisible());

    QTRY_VERIFY(!chat.page->state().isConnecting());
    // Goes straight to the state, not through the server. The checks that follow do not wait, so
    // the widgets have to change within this call.
    if (offlineEvent)
        Access::onlineStatus(chat.page->state(), false);
    QCOMPARE(chat.find<QLabel>("statusText")->text(), status);
    QCOMPARE(chat.stripColour(), strip);
    auto *statusIcon = chat.find<QLabel>("statusIcon");
    QCOMPARE(statusIcon->text(), QString(icon));
    // Green says the service is there; any other state is told in red.
    QCOMPARE(statusIcon->palette().color(QPalette::WindowText) == QColor(0x4CAF50), icon == theme::icon::kCheckCircle);
    QCOMPARE(chat.shown("inputBar"), inputBar);
    QCOMPARE(chat.shown("failureBanner"), banner);
    QVERIFY(!chat.shown("uploadingStrip"));
    if (banner)
        QVERIFY(chat.find<QWidget>("failureBanner")->findChildren<QLabel *>().last()->text() == status);
    // True for "serving" and "went offline while ready", the two rows that get a session and so
    // load the two messages of history.
    if (registerAccepted && online) {
        auto *list = chat.find<MessageCanvas>("conversation");
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(list->row(1).message().isFromService());
        QCOMPARE(list->row(1).pieceText(0), QStringLiteral("您好，请问有什么可以帮您？"));
        QTRY_VERIFY(chat.find<DisplayPanel>("displayPanel")->card());
    }
    if (offlineEvent) {
        // What the user writes meanwhile goes to the server and shows.
        auto *input = chat.find<QPlainTextEdit>("chatInput");
        QVERIFY(input->isEnabled());
        QVERIFY(chat.find<QWidget>("sendButton")->isEnabled());
        QTest::keyClicks(input, QStringLiteral("anyone there?"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(server.count("/api/message/send"), 1);
        // Two rows of history and the one just written.
        QTRY_COMPARE(chat.find<MessageCanvas>("conversation")->rowCount(), 3);
    }
}

void ChatLayoutTest::typingAndEnterSends()
{
    ChatServerDouble server;
    ChatWindow chat(server);
    QTRY_VERIFY(chat.page->state().isSessionReady());
    auto *input = chat.find<QPlainTextEdit>("chatInput");
    QTest::keyClicks(input, "hello");
    // Every key has to reach the state's own copy of the text at once, as there is no wait here.
    QCOMPARE(chat.page->state().textController().text(), QStringLiteral("hello"));
    QTest::keyClick(input, Qt::Key_Return);
    // Enter empties the field right away, before any answer from the server.
    QCOMPARE(input->toPlainText(), QString());
    auto *list = chat.find<MessageCanvas>("conversation");
    QTRY_COMPARE(list->rowCount(), 1);
    QVERIFY(!list->row(0).message().isFromService());
    QCOMPARE(list->row(0).pieceText(0), QStringLiteral("hello"));
    // Exactly one: the key press must not send the text twice.
    QCOMPARE(server.count("/api/message/send"), 1);
}

void ChatLayoutTest::pushedReplyLeavesAReaderWhereTheyAre()
{
    ChatServerDouble server;
    // Odd ids come from the user and even ones from the service. Forty messages are meant to
    // overflow the list, which the wait below confirms.
    for (int id = 1; id <= 40; ++id)
        server.history.append(ChatServerDouble::message(id, id % 2 ? "user" : "service"));
    ChatWindow chat(server);
    auto *list = chat.find<MessageCanvas>("conversation");
    QTRY_VERIFY(list->isVisible());
    QScrollBar *bar = list->verticalScrollBar();
    // The first half matters: a list too short to scroll has value and maximum both at 0, and
    // would pass as being at the bottom.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    // At the bottom, the reply comes into sight.
    const int before = bar->maximum();
    Access::newMessage(chat.page->state(), ChatServerDouble::message(41, "service"));
    QCoreApplication::processEvents();
    // Shows that the reply made the list longer. Otherwise the next check would hold simply
    // because nothing had moved.
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up to read, the next one leaves the page where it is.
    bar->setValue(bar->maximum() / 2);
    // Read back after the move, so the last check compares with the position the bar really took.
    const int reading = bar->value();
    Access::newMessage(chat.page->state(), ChatServerDouble::message(42, "service"));
    QCoreApplication::processEvents();
    // 40 from history and two pushed. The row count shows that the second reply did arrive, so an
    // unmoved bar means the position was kept.
    QCOMPARE(list->rowCount(), 42);
    QCOMPARE(bar->value(), reading);
}

// The order is checked through the waits: only the window's hiding is waited for, and the close
// request has to have reached the server by then, exactly once.
void ChatLayoutTest::closeButtonEndsTheSessionThenCloses()
{
    ChatServerDouble server;
    ChatWindow chat(server);
    QTRY_VERIFY(chat.page->state().isSessionReady());
    QAbstractButton *close = nullptr;
    // The button is looked up by its accessible name, and if several carried it the last would be
    // taken.
    for (auto *button : chat.page->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == QStringLiteral("关闭"))
            close = button;
    }
    QVERIFY(close);
    QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
    close->click();
    QTRY_VERIFY(!chat.window->isVisible());
    QCOMPARE(server.count("/api/session/close"), 1);
}

QTEST_MAIN(ChatLayoutTest)
#include "tst_chat_layout.moc"
