// "联系客服" on the main page: a running chat window is brought forward, otherwise one is started with
// the page's facts, and never two for one burst of taps.
#include "scripted_shop.h"

#include <QCoreApplication>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The hold must outlast the third tap in burstOfTapsStartsOneProcess() yet end within the time a
// QTRY waits, five seconds by default.
HomeTiming launchTiming(std::chrono::milliseconds hold = 1500ms)
{
    HomeTiming timing = quickTiming();
    timing.chatLaunchHold = hold;
    return timing;
}

} // namespace

class ChatLauncherTest : public QObject
{
    Q_OBJECT
private slots:
    void startsWithThePagesFacts_data();
    void startsWithThePagesFacts();
    void burstOfTapsStartsOneProcess_data();
    void burstOfTapsStartsOneProcess();
    void runningWindowIsRaisedInstead();
    void failedStartIsLoggedAndFreesTheButton();
    void nothingStartsOnceThePageIsGone_data();
    void nothingStartsOnceThePageIsGone();
};

void ChatLauncherTest::startsWithThePagesFacts_data()
{
    QTest::addColumn<bool>("catalogue");
    QTest::addColumn<bool>("deviceId");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    // With nothing picked, the version the page preselects is passed on. Blanks around the number
    // are trimmed, while the next row keeps the one inside "138 00": an unfinished number goes out
    // as typed.
    QTest::newRow("preselected version, number typed with blanks around it")
        << true << true << "127.0.0.1" << "" << " 13800138000 "
        << QStringList{"--cs", "--device=0A:1B:2C:3D:4E:5F", "--phone=13800138000", "--software=标准版",
                       "--order_domain=127.0.0.1"};
    QTest::newRow("picked version, number not valid yet")
        << true << true << "localhost" << "专业版" << "138 00"
        << QStringList{"--cs", "--device=0A:1B:2C:3D:4E:5F", "--phone=138 00", "--software=专业版",
                       "--order_domain=localhost"};
    // A missing fact gives an empty value and not a missing switch, so the chat process gets the
    // same five arguments in each row.
    QTest::newRow("no catalogue, no device, no number")
        << false << false << "localhost" << "" << ""
        << QStringList{"--cs", "--device=", "--phone=", "--software=", "--order_domain=localhost"};
}

void ChatLauncherTest::startsWithThePagesFacts()
{
    QFETCH(bool, catalogue);
    QFETCH(bool, deviceId);
    QFETCH(QString, host);
    QFETCH(QString, picked);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    ScriptedShop shop;
    if (!catalogue)
        shop.catalogue = CannedReply::json("{}", 500);
    // The address carries a port, but --order_domain is expected to hold the host alone.
    ShopPage page(shop, deviceId, QStringLiteral("http://%1:%2/").arg(host).arg(shop.server.port()), launchTiming());
    if (catalogue) {
        // The page must have its catalogue before a version is picked by name. In the other branch
        // the error dialog marks the end of the failed load.
        QTRY_VERIFY(page.state->selectedVersion());
        if (!picked.isEmpty())
            page.state->selectVersion(picked);
    } else {
        QTRY_COMPARE(page.view.errorDialogs.size(), 1);
    }
    page.state->phoneController().setText(typed);

    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.starts.size(), 1);
    // The chat window is this same program started again, told apart by --cs.
    QCOMPARE(page.platform.starts[0].program, QCoreApplication::applicationFilePath());
    QCOMPARE(page.platform.starts[0].arguments, expected);
}

void ChatLauncherTest::burstOfTapsStartsOneProcess_data()
{
    QTest::addColumn<std::chrono::milliseconds>("lookUp");
    QTest::newRow("window look-up answers at once") << 0ms;
    QTest::newRow("second tap while the look-up runs") << 100ms;
}

void ChatLauncherTest::burstOfTapsStartsOneProcess()
{
    QFETCH(std::chrono::milliseconds, lookUp);
    ScriptedShop shop;
    ShopPage page(shop, true, QString(), launchTiming());
    page.platform.raiseDelay = lookUp;

    // The two taps follow each other with no event loop between them, so the second comes before
    // the first look-up can have been dealt with.
    page.state->openChatOverlay();
    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.starts.size(), 1);
    // The window just started may not be findable yet: a tap now neither looks nor starts.
    page.state->openChatOverlay();
    // Three taps, one look-up: the second and third were turned away before asking the platform.
    // Only after the hold does another tap raise both counts to two.
    QCOMPARE(page.platform.raiseRequests, 1);
    QVERIFY(page.state->isOpeningChat());

    QTRY_VERIFY(!page.state->isOpeningChat());
    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.starts.size(), 2);
    QCOMPARE(page.platform.raiseRequests, 2);
}

void ChatLauncherTest::runningWindowIsRaisedInstead()
{
    ScriptedShop shop;
    ShopPage page(shop, true, QString(), launchTiming());
    page.platform.chatWindowOpen = true;

    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.raiseAnswers, 1);
    QVERIFY(!page.state->isOpeningChat());
    // Nothing holds the button after a raise: the next tap raises again at once.
    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.raiseAnswers, 2);
    // A wrongly started process would come after the answer to the look-up, so the list is checked
    // only after a short pause.
    letPass(20ms);
    QVERIFY(page.platform.starts.isEmpty());
}

void ChatLauncherTest::failedStartIsLoggedAndFreesTheButton()
{
    ScriptedShop shop;
    ShopPage page(shop, true, QString(), launchTiming());
    page.platform.startError = QStringLiteral("execve: No such file or directory");

    // Qt Test fails the test if an announced message does not come, and each call covers one
    // message. The line is therefore repeated before the second tap.
    QTest::ignoreMessage(QtDebugMsg, "启动客服窗口失败: execve: No such file or directory");
    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.starts.size(), 1);
    // A failed start is not followed by the hold, so the user can try again straight away.
    QVERIFY(!page.state->isOpeningChat());

    QTest::ignoreMessage(QtDebugMsg, "启动客服窗口失败: execve: No such file or directory");
    page.state->openChatOverlay();
    QTRY_COMPARE(page.platform.starts.size(), 2);
}

void ChatLauncherTest::nothingStartsOnceThePageIsGone_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("page disposed") << false;
    QTest::newRow("page deleted") << true;
}

void ChatLauncherTest::nothingStartsOnceThePageIsGone()
{
    QFETCH(bool, deleted);
    ScriptedShop shop;
    ShopPage page(shop, true, QString(), launchTiming());
    // The delay keeps the look-up open while the page goes away. Its answer then arrives at a page
    // that is disposed but still exists, or at one already deleted.
    page.platform.raiseDelay = 100ms;

    page.state->openChatOverlay();
    if (deleted)
        page.state.reset();
    else
        page.state->dispose();
    // Waiting for the answer matters: until it has come, an empty list of starts would prove
    // nothing.
    QTRY_COMPARE(page.platform.raiseAnswers, 1);
    letPass(20ms);
    QVERIFY(page.platform.starts.isEmpty());
}

QTEST_GUILESS_MAIN(ChatLauncherTest)
#include "tst_chat_launcher.moc"
