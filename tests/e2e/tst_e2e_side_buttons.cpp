// The side buttons' peers as a user meets them: the promotional picture of the real development server,
// a real `torvane --cs` process found and raised over its socket, and a real detached start.
#include "core/async_test_support.h"
#include "e2e/dev_server.h"
#include "gui/home/promo_popup.h"
#include "gui/widgets/modal_overlay.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// This process and the chat processes it starts look for each other in a runtime folder of the test's
// own, so no chat window of the user or of another test is ever involved.
class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder() : _saved(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_folder.path()));
    }
    ~PrivateRuntimeFolder()
    {
        if (_saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", _saved);
    }
    QString socket() const { return _folder.filePath(QStringLiteral("torvane-chat-%1").arg(::getuid())); }

private:
    QTemporaryDir _folder;
    QByteArray _saved;
};

void startChatWindow(QProcess &chat, const QString &base)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    env.insert(QStringLiteral("TORVANE_SHOP_URL"), base + QLatin1Char('/'));
    env.insert(QStringLiteral("TORVANE_CHAT_URL"), base);
    chat.setProcessEnvironment(env);
    chat.start(QStringLiteral(TORVANE_EXECUTABLE), {QStringLiteral("--cs"), QStringLiteral("--device=E2E")});
}

std::optional<bool> raise(Platform &platform)
{
    return async_test::complete(platform.raiseWindow(WindowRole::Chat));
}

} // namespace

class E2eSideButtonsTest : public QObject
{
    Q_OBJECT
private slots:
    void promotionalPictureOfTheDevelopmentServer();
    void chatWindowProcessIsFoundUntilItDies();
    void detachedStartPassesTheArgumentsAsTheyAre();
};

void E2eSideButtonsTest::promotionalPictureOfTheDevelopmentServer()
{
    DevServer server;
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());
    QWidget page;
    page.resize(1050, 641);
    page.show();

    ModalOverlay *overlay = PromoPopup::open(&page, base + QStringLiteral("/promo.png"));
    auto *popup = qobject_cast<PromoPopup *>(overlay->card());
    QTRY_COMPARE_WITH_TIMEOUT(popup->state(), PromoPopup::State::Picture, 10000);
    QCOMPARE(popup->pictureSize(), QSize(640, 400));
}

void E2eSideButtonsTest::chatWindowProcessIsFoundUntilItDies()
{
    DevServer server;
    const QString base = server.waitForBase();
    QVERIFY(!base.isEmpty());
    PrivateRuntimeFolder runtime;
    const std::unique_ptr<Platform> platform = createNativePlatform();
    QCOMPARE(raise(*platform), std::optional(false));

    QProcess chat;
    startChatWindow(chat, base);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.socket()), 15000);
    QCOMPARE(raise(*platform), std::optional(true));
    QCOMPARE(raise(*platform), std::optional(true));

    // Killed, it leaves its socket behind; nobody answers there any more.
    chat.kill();
    QVERIFY(chat.waitForFinished(5000));
    QVERIFY(QFile::exists(runtime.socket()));
    QCOMPARE(raise(*platform), std::optional(false));

    // The next chat window takes the socket over and is found in its turn.
    QProcess next;
    startChatWindow(next, base);
    QTRY_COMPARE_WITH_TIMEOUT(raise(*platform), std::optional(true), 15000);
    next.terminate();
    if (!next.waitForFinished(5000))
        next.kill();
}

void E2eSideButtonsTest::detachedStartPassesTheArgumentsAsTheyAre()
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("fake-torvane"));
    const QString written = folder.filePath(QStringLiteral("arguments"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$PPID\" \"$#\" \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
                     .arg(written)
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QStringList arguments{"--cs", "--device=", "--phone= 138 0013 ", "--software=标准 版", "--order_domain="};
    const std::unique_ptr<Platform> platform = createNativePlatform();
    QCOMPARE(platform->startDetached(program, arguments), QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written), 10000);

    QFile result(written);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    // Not our child: it does not end with us.
    QVERIFY(lines.takeFirst().toLongLong() != QCoreApplication::applicationPid());
    QCOMPARE(lines.takeFirst(), QString::number(arguments.size()));
    QCOMPARE(lines, arguments);

    QVERIFY(!platform->startDetached(folder.filePath(QStringLiteral("missing")), arguments).isEmpty());
}

QTEST_MAIN(E2eSideButtonsTest)
#include "tst_e2e_side_buttons.moc"
