// The real torvane executable against the real development server, as `scripts/run` starts them.
#include "e2e/dev_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Each test starts the built executable as a child process and judges it from outside, by its exit
// status, its output and what it leaves on disk. One development server is shared by all tests;
// initTestCase stores its address before any of them runs. Tests that open a window take their
// child's variables from _environment, which ties that address to a temporary home of the test's
// own, and end a child that would go on running with _stop. The homes are declared before the
// processes, so each child is gone before its home is removed.
class E2eStartupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRunCachesDeviceId();
    void noDocumentsFolderIsNotCreated();
    void bothWindowsReachTheirFirstFrame_data();
    void bothWindowsReachTheirFirstFrame();
    void atRestOnlyOnceTheCatalogueIsShown_data();
    void atRestOnlyOnceTheCatalogueIsShown();
    void informationWithoutADisplay_data();
    void informationWithoutADisplay();
    void secondShopStartRaisesTheFirst();

private:
    QProcessEnvironment _environment(const QString &home) const;
    void _stop(QProcess &app);

    DevServer _server;
    // Empty until initTestCase has run, then unchanged; kept without a trailing slash, because
    // _environment appends its own.
    QString _base;
};

void E2eStartupTest::initTestCase()
{
    _base = _server.waitForBase();
    // A failure here makes Qt Test skip all the tests, so no child is started with addresses built
    // from an empty base.
    QVERIFY(!_base.isEmpty());
}

// Overrides a copy of the caller's environment, so library paths and the like still reach the
// child. The result is a value of the test's own: a test can add switches to it without touching
// another test's.
QProcessEnvironment E2eStartupTest::_environment(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // The user-dirs file of the test's own home decides where Documents is, not the developer's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // A platform set by the caller is kept, so the tests can also be run on a real display;
    // offscreen applies only when the variable is not set.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    env.insert(QStringLiteral("TORVANE_SHOP_URL"), _base + QLatin1Char('/'));
    env.insert(QStringLiteral("TORVANE_CHAT_URL"), _base);
    env.insert(QStringLiteral("TORVANE_PROMO_IMAGE_URL"), _base + QStringLiteral("/promo.png"));
    // Where a running window can be found: the test's own, so a Torvane the developer has open is not.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return env;
}

// Asks the program to end and forces it after five seconds. It is safe to call on a child that has
// already ended, since then neither request has a process to act on. When a failed check returns
// from a test before this call, the QProcess destructor ends the child instead.
void E2eStartupTest::_stop(QProcess &app)
{
    app.terminate();
    if (!app.waitForFinished(5000))
        app.kill();
}

void E2eStartupTest::firstRunCachesDeviceId()
{
    QTemporaryDir home;
    // The folder has to be there beforehand: the program does not make it, as
    // noDocumentsFolderIsNotCreated checks.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QString cache = home.filePath(QStringLiteral("Documents/device_id_cache.txt"));

    QProcess app;
    app.setProcessEnvironment(_environment(home.path()));
    app.start(QStringLiteral(TORVANE_EXECUTABLE), {});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cache), 15000);
    // The program must outlive the write; one that stored the id and then crashed would pass the
    // wait above.
    QCOMPARE(app.state(), QProcess::Running);
    _stop(app);

    QFile file(cache);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString id = QString::fromUtf8(file.readAll());
    // Either six upper-case hexadecimal pairs joined by colons, such as AA:BB:CC:DD:EE:FF, or REG:
    // followed by at least one character and no spaces. The same address in lower case fails, and
    // so does REG: alone.
    static const QRegularExpression form(QStringLiteral("^(([0-9A-F]{2}:){5}[0-9A-F]{2}|REG:\\S+)$"));
    QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
}

void E2eStartupTest::noDocumentsFolderIsNotCreated()
{
    QTemporaryDir home;
    QProcess app;
    app.setProcessEnvironment(_environment(home.path()));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TORVANE_EXECUTABLE), {});
    QVERIFY(app.waitForStarted());
    QByteArray output;
    // The condition is evaluated again and again: each pass adds what has newly arrived and
    // searches the whole, so a message split over two reads is still found. The message also shows
    // that the program has already tried to read its stored state, without which the missing
    // folder below would prove little.
    QTRY_VERIFY_WITH_TIMEOUT((output += app.readAll(), output.contains("读取优惠码状态失败: ")), 15000);
    QCOMPARE(app.state(), QProcess::Running);
    _stop(app);
    // Looked at after the program has ended, so a folder made on the way out is caught too.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Documents"))));
}

void E2eStartupTest::bothWindowsReachTheirFirstFrame_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("shop") << QStringList{};
    // The phone number is deliberately empty: the chat must open without one.
    QTest::newRow("chat") << QStringList{"--cs", "--device=AA:BB:CC:DD:EE:FF", "--phone=", "--software=标准版"};
}

void E2eStartupTest::bothWindowsReachTheirFirstFrame()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir home;
    QProcessEnvironment env = _environment(home.path());
    // Makes the program end by itself once a frame is shown, so this test waits for the exit and
    // needs no _stop.
    env.insert(QStringLiteral("TORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TORVANE_EXECUTABLE), arguments);
    QVERIFY(app.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY(app.readAllStandardOutput().contains("first-frame"));
}

void E2eStartupTest::atRestOnlyOnceTheCatalogueIsShown_data()
{
    QTest::addColumn<bool>("shopReachable");
    QTest::newRow("catalogue served") << true;
    QTest::newRow("shop unreachable") << false;
}

// bench/startup reads the shop window's memory when it says "at-rest": never before the versions are
// listed, and the window goes on running to be measured.
void E2eStartupTest::atRestOnlyOnceTheCatalogueIsShown()
{
    QFETCH(bool, shopReachable);
    QTemporaryDir home;
    QProcessEnvironment env = _environment(home.path());
    env.insert(QStringLiteral("TORVANE_REPORT_AT_REST"), QStringLiteral("1"));
    // Replaces only the shop address; chat and promotion picture still point at the running
    // server.
    if (!shopReachable)
        env.insert(QStringLiteral("TORVANE_SHOP_URL"), QStringLiteral("http://127.0.0.1:9/"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TORVANE_EXECUTABLE), {});
    QVERIFY(app.waitForStarted());
    QByteArray output;
    // With no catalogue there is no at-rest to wait for, so the connection failure message marks
    // the moment when its absence can be judged.
    const QByteArray awaited = shopReachable ? QByteArray("at-rest") : QStringLiteral("网络连接失败").toUtf8();
    // The background picture is decoded at the lowest priority, which a busy machine can hold back.
    QTRY_VERIFY_WITH_TIMEOUT((output += app.readAll(), output.contains(awaited)), 60000);
    QCOMPARE(app.state(), QProcess::Running);
    _stop(app);
    // The real check for the unreachable shop, where at-rest must not have been printed; for the
    // served catalogue it repeats what the wait established.
    QCOMPARE(output.contains("at-rest"), shopReachable);
}

void E2eStartupTest::informationWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");   // "" for none at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");   // on standard output when the exit code is 0, else on errors
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << QStringLiteral("torvane " TORVANE_VERSION "\n");
    QTest::newRow("-v") << QStringList{"-v"} << "" << 0 << QStringLiteral("torvane " TORVANE_VERSION "\n");
    // The request for help wins over the chat switches before it, so no window is attempted.
    QTest::newRow("--help with the chat switches") << QStringList{"--cs", "--device=D", "--help"} << "" << 0
                                                   << QStringLiteral("--device=ID");
    QTest::newRow("no display: one line of ours") << QStringList{} << "" << 1
                                                  << QStringLiteral("torvane: 需要图形界面才能运行（未设置 DISPLAY 或 WAYLAND_DISPLAY）\n");
    // A platform is given here so that the missing display cannot be what ends the program; the
    // option alone must lead to exit code 2.
    QTest::newRow("unknown option: the usage, no window") << QStringList{"--cs", "--frobnicate"} << "offscreen" << 2
                                                          << QStringLiteral("torvane: 未知选项：--frobnicate");
}

// Answered on the terminal, most with no display at all; the launch switches described in the form
// they are read in.
void E2eStartupTest::informationWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The developer's own display or chosen platform would otherwise reach the child, and the rows
    // without a display would not test that case.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TORVANE_EXECUTABLE), arguments);
    QVERIFY(app.waitForFinished(20000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), exitCode);
    const QString output = QString::fromUtf8(exitCode == 0 ? app.readAllStandardOutput() : app.readAllStandardError());
    // A final newline in the expected text asks for the whole output to match, as for --version,
    // which must print one line and nothing else. Without it the text need only occur somewhere,
    // and exit code 2 must also bring the usage, recognised by --device=ID.
    if (printed.endsWith("\n"))
        QCOMPARE(output, printed);
    else
        QVERIFY2(output.contains(printed) && (exitCode != 2 || output.contains("--device=ID")), qPrintable(output));
}

void E2eStartupTest::secondShopStartRaisesTheFirst()
{
    QTemporaryDir home;
    const QProcessEnvironment env = _environment(home.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TORVANE_EXECUTABLE), QStringList{});
    // The name carries the user id, so user 1000 gets torvane-shop-1000, and it lies in the home
    // because _environment points XDG_RUNTIME_DIR there.
    const QString link = QDir(home.path()).filePath(QStringLiteral("torvane-shop-%1").arg(::getuid()));
    // The second start must wait for this entry: begun earlier, it could find no first window and
    // open one itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 20000);

    // A shortcut double-clicked twice: the second start finds the first window, brings it forward and ends.
    QProcess second;
    // The same environment means the same runtime folder, which is how the second process can find
    // the first.
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TORVANE_EXECUTABLE), QStringList{});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("商城窗口已在运行"));
    QCOMPARE(first.state(), QProcess::Running);

    // The chat window is another window: it still starts beside the shop.
    QProcess chat;
    QProcessEnvironment chatEnv = env;
    chatEnv.insert(QStringLiteral("TORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    chat.setProcessEnvironment(chatEnv);
    chat.start(QStringLiteral(TORVANE_EXECUTABLE), {QStringLiteral("--cs"), QStringLiteral("--device=E2E")});
    QVERIFY(chat.waitForFinished(20000));
    QVERIFY(chat.readAllStandardOutput().contains("first-frame"));
    _stop(first);
}

// The test process itself needs no GUI application; the windows belong to the children.
QTEST_GUILESS_MAIN(E2eStartupTest)
#include "tst_e2e_startup.moc"
