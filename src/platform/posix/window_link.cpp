#include "platform/posix/window_link.h"
#include "core/log.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("raised\n");
// Either side reads no more than this: anything longer is not our protocol.
constexpr qint64 kMaxLine = 64;
constexpr int kProbeMilliseconds = 200;

void logFailure(const QString &error)
{
    qCDebug(lcChat).noquote() << QStringLiteral("客服窗口无法被唤起: ") + error;
}

// Only a socket of this user is ever talked to or removed: in a shared temporary folder another user
// could have put anything at our name.
bool isOwnSocket(const QString &address)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(address).constData(), &status) != 0)
        return false;
    return S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

bool exists(const QString &address)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(address).constData(), &status) == 0;
}

// A socket file whose process died refuses connections at once; a live one accepts them.
bool answers(const QString &address)
{
    QLocalSocket probe;
    probe.connectToServer(address);
    const bool connected = probe.waitForConnected(kProbeMilliseconds);
    probe.abort();
    return connected;
}

} // namespace

QString WindowLink::defaultAddress(WindowRole role)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    const QString name = role == WindowRole::Shop ? QStringLiteral("torvane-shop-%1") : QStringLiteral("torvane-chat-%1");
    return QDir(folder).filePath(name.arg(::getuid()));
}

WindowLink::WindowLink(QString address) : _address(std::move(address)) {}

WindowLink::~WindowLink() = default;

bool WindowLink::listen(std::function<void()> raise)
{
    _raise = std::move(raise);
    if (_server)
        return true;
    if (exists(_address)) {
        if (!isOwnSocket(_address)) {
            logFailure(QStringLiteral("%1 is not this user's socket").arg(_address));
            return false;
        }
        // Two chat windows: the one the main window already finds keeps its socket.
        if (answers(_address)) {
            logFailure(QStringLiteral("another chat window answers at %1").arg(_address));
            return false;
        }
        QLocalServer::removeServer(_address);
    }
    auto server = std::make_unique<QLocalServer>();
    // Other users can neither connect to the socket nor replace it.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(_address)) {
        logFailure(server->errorString());
        return false;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
        while (QLocalSocket *client = _server->nextPendingConnection())
            _serve(client);
    });
    _server = std::move(server);
    return true;
}

void WindowLink::_serve(QLocalSocket *client)
{
    QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() > kMaxLine)
                client->abort();
            return;
        }
        const QByteArray line = client->readLine(kMaxLine);
        if (line != kRequest) {
            client->abort();
            return;
        }
        if (_raise)
            _raise();
        client->write(kAnswer);
        client->disconnectFromServer();
    });
}

QCoro::Task<bool> WindowLink::requestRaise(QString address, std::chrono::milliseconds deadline)
{
    if (!isOwnSocket(address))
        co_return false;
    const QDeadlineTimer until(deadline);
    QLocalSocket socket;
    // Whatever happens to the socket rings the bell; the bell also rings when the time is up.
    QTimer bell;
    bell.setSingleShot(true);
    const auto ring = [&bell] { bell.start(0); };
    QObject::connect(&socket, &QLocalSocket::connected, &bell, ring);
    QObject::connect(&socket, &QLocalSocket::readyRead, &bell, ring);
    QObject::connect(&socket, &QLocalSocket::disconnected, &bell, ring);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &bell, ring);
    socket.connectToServer(address);

    bool asked = false;
    QByteArray answer;
    while (!until.hasExpired()) {
        if (!asked && socket.state() == QLocalSocket::ConnectedState) {
            socket.write(kRequest);
            asked = true;
        }
        if (socket.bytesAvailable() > 0)
            answer += socket.read(kMaxLine - answer.size());
        if (answer.contains('\n') || answer.size() >= kMaxLine || socket.state() == QLocalSocket::UnconnectedState)
            break;
        bell.start(int(qMax<qint64>(until.remainingTime(), 0)));
        co_await bell;
    }
    socket.abort();
    co_return answer == kAnswer;
}
