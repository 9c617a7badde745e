// The local socket by which the main window finds the user's chat window on Linux: real sockets in a
// folder of the test's own, with the peers a user's machine may hold at that name.
#include "core/async_test_support.h"
#include "platform/posix/window_link.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {

// The optional keeps a request that gave no result apart from one that was answered no. An empty
// value equals neither std::optional(true) nor std::optional(false), so the cases below fail on
// it.
std::optional<bool> raise(const QString &address, std::chrono::milliseconds deadline = WindowLink::kAnswerDeadline)
{
    return async_test::complete(WindowLink::requestRaise(address, deadline));
}

// What a chat process that died leaves behind: the socket file, with nobody listening on it.
bool leaveDeadSocket(const QString &path)
{
    // Made with plain POSIX calls, because a QLocalServer removes its socket file when it closes,
    // and here the file has to stay.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The struct was zeroed and the copy stops one byte short, so the name stays terminated. The
    // path has to fit in sun_path, or another name would be bound.
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    // bind() creates the file. Without a listen() call a connection to it is refused, and close()
    // does not remove it.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// Some other program at our name: it accepts connections and then does `behaviour`.
enum class Stranger { Silent, HangsUp, AnswersOtherwise };

// For Silent neither branch below applies: the client stays connected and hears nothing.
void serveAsStranger(QLocalServer &server, Stranger behaviour)
{
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, behaviour] {
        // Takes connections until none is pending, since several may be waiting when the signal is
        // handled.
        while (QLocalSocket *client = server.nextPendingConnection()) {
            if (behaviour == Stranger::HangsUp)
                client->disconnectFromServer();
            // The client is also the context object, so this handler goes away together with its
            // socket.
            if (behaviour == Stranger::AnswersOtherwise)
                QObject::connect(client, &QLocalSocket::readyRead, client, [client] { client->write("ok\n"); });
        }
    });
}

} // namespace

class WindowLinkTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so no socket file
    // carries over from one to the next.
    void init();
    void raiseReachesTheListeningWindow();
    void noChatWindowThere_data();
    void noChatWindowThere();
    void socketOfADeadChatIsTakenOver();
    void liveChatWindowKeepsItsSocket();
    void otherUsersSocketIsLeftAlone();
    void addressIsPerUser_data();
    void addressIsPerUser();

private:
    // Held by pointer so that init() can replace it. The QTemporaryDir that is replaced deletes
    // its folder and what is left in it.
    std::unique_ptr<QTemporaryDir> _folder;
    QString _address;
};

void WindowLinkTest::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    _address = _folder->filePath(QStringLiteral("torvane-chat"));
}

void WindowLinkTest::raiseReachesTheListeningWindow()
{
    int raised = 0;
    {
        // The inner block ends the link's life before the checks on a closed window.
        WindowLink link(_address);
        QVERIFY(link.listen([&raised] { ++raised; }));
        // Only its own user may connect.
        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(_address).constData(), &status), 0);
        // Masks the bits for group and others: mode 0700 gives 0, while 0755 would leave 055 and
        // fail.
        QCOMPARE(status.st_mode & 077, 0u);

        QCOMPARE(raise(_address), std::optional(true));
        QCOMPARE(raised, 1);
        QCOMPARE(raise(_address), std::optional(true));
        // The second request shows that the link goes on serving after its first answer.
        QCOMPARE(raised, 2);
    }
    // A chat window that closed takes its socket with it.
    QVERIFY(!QFile::exists(_address));
    QCOMPARE(raise(_address), std::optional(false));
}

// The test function picks the peer by these strings. "other answer" is not compared there: it
// falls through to the last choice.
void WindowLinkTest::noChatWindowThere_data()
{
    QTest::addColumn<QString>("there");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("socket of a chat process that died") << "dead";
    QTest::newRow("a plain file") << "file";
    QTest::newRow("a program that never answers") << "silent";
    QTest::newRow("a program that hangs up") << "hangs up";
    QTest::newRow("a program that answers something else") << "other answer";
}

void WindowLinkTest::noChatWindowThere()
{
    QFETCH(QString, there);
    // Declared outside the branches so that a listening stranger lives until the request is over.
    QLocalServer stranger;
    if (there == "dead") {
        QVERIFY(leaveDeadSocket(_address));
    } else if (there == "file") {
        QFile file(_address);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (there != "nothing") {
        QVERIFY(stranger.listen(_address));
        serveAsStranger(stranger, there == "silent"       ? Stranger::Silent
                                  : there == "hangs up" ? Stranger::HangsUp
                                                        : Stranger::AnswersOtherwise);
    }
    QElapsedTimer clock;
    clock.start();
    // The silent peer is the row that needs a deadline: its connection succeeds and nothing ever
    // ends it.
    QCOMPARE(raise(_address, 300ms), std::optional(false));
    // Leaves 1700 ms of slack over the 300 ms deadline for a slow machine, and prints the time
    // taken on failure.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void WindowLinkTest::socketOfADeadChatIsTakenOver()
{
    QVERIFY(leaveDeadSocket(_address));
    int raised = 0;
    WindowLink link(_address);
    // A socket cannot be bound to a path that exists, so the dead file must not stop listen()
    // here.
    QVERIFY(link.listen([&raised] { ++raised; }));
    QCOMPARE(raise(_address), std::optional(true));
    QCOMPARE(raised, 1);
}

void WindowLinkTest::liveChatWindowKeepsItsSocket()
{
    int first = 0;
    int second = 0;
    WindowLink running(_address);
    QVERIFY(running.listen([&first] { ++first; }));
    WindowLink late(_address);
    // Has to be set before the call that logs. The test also fails if this exact message never
    // comes.
    QTest::ignoreMessage(QtDebugMsg, qPrintable("客服窗口无法被唤起: another chat window answers at " + _address));
    QVERIFY(!late.listen([&second] { ++second; }));

    QCOMPARE(raise(_address), std::optional(true));
    // The two counters tell which link got the request: the refused one must not have taken over
    // the name.
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

void WindowLinkTest::otherUsersSocketIsLeftAlone()
{
    if (::getuid() != 0)
        QSKIP("only root can give a socket to another user");
    int raised = 0;
    WindowLink planted(_address);
    // This link really listens, so after the chown below the file's owner is what stands between
    // the request and an answer.
    QVERIFY(planted.listen([&raised] { ++raised; }));
    QCOMPARE(::chown(QFile::encodeName(_address).constData(), 65534, 65534), 0);

    QCOMPARE(raise(_address), std::optional(false));
    QCOMPARE(raised, 0);
    WindowLink ours(_address);
    QTest::ignoreMessage(QtDebugMsg, qPrintable("客服窗口无法被唤起: " + _address + " is not this user's socket"));
    QVERIFY(!ours.listen([] {}));
    // A refused listen() must leave the other user's file in place.
    QVERIFY(QFile::exists(_address));
}

void WindowLinkTest::addressIsPerUser_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("in the user's runtime folder") << true;
    QTest::newRow("in the temporary folder without one") << false;
}

void WindowLinkTest::addressIsPerUser()
{
    QFETCH(bool, runtimeFolder);
    // A null value means the variable was unset, an empty one that it was set to nothing. The
    // restore below keeps the two apart.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeFolder)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_folder->path()));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    // Read into a local, and the environment restored, before the QCOMPARE below, which returns
    // early on failure.
    const QString address = WindowLink::defaultAddress(WindowRole::Chat);
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);

    const QString folder = runtimeFolder ? _folder->path() : QDir::tempPath();
    // For user id 1000 the name is torvane-chat-1000, in either folder.
    QCOMPARE(address, QDir(folder).filePath(QStringLiteral("torvane-chat-%1").arg(::getuid())));
}

// Sets up a QCoreApplication, so the sockets have an event loop and no display is needed.
QTEST_GUILESS_MAIN(WindowLinkTest)
#include "tst_window_link.moc"
