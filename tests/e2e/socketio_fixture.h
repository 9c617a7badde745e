#pragma once

// The Socket.IO fixture server (socketio_fixture.js) in a Node process of its own, and the short
// link timings the tests use against it.
#include "core/socketio/socket_io_client.h"
#include "e2e/dev_server.h"

#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QProcessEnvironment>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The fixture server in a Node process of its own; port 0 picks a free port.
class SocketIoFixture
{
public:
    // extraArguments: further options of the fixture script, e.g. {"--ping-interval", "25000"}.
    explicit SocketIoFixture(quint16 port = 0, const QStringList &extraArguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(TORVANE_NODE_PATH));
        _process.setProcessEnvironment(environment);
        _process.setProgram(QStringLiteral(TORVANE_NODE));
        _process.setArguments(QStringList{QStringLiteral(TORVANE_SOCKETIO_FIXTURE), QStringLiteral("--port"),
                                          QString::number(port)}
                              + extraArguments);
        _process.start();
    }
    ~SocketIoFixture() { stop(); }

    void stop()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        _process.waitForFinished(5000);
    }

    // Waits for the server to listen; an empty URL when it did not.
    QUrl waitForBase()
    {
        const QString base = waitForListening(_process);
        if (!base.isEmpty())
            return QUrl(base);
        qWarning().noquote() << "fixture did not start:" << _process.readAllStandardError();
        return QUrl();
    }

private:
    QProcess _process;
};

SocketIoTiming fastTiming()
{
    SocketIoTiming timing;
    timing.reconnectDelay = 100ms;
    timing.reconnectDelayMax = 400ms;
    timing.connectTimeout = 3000ms;
    timing.random = [] { return 0.5; };
    return timing;
}

// The server's view, asked through a client of its own: {engineConnections, openConnections, heartbeats}.
// openConnections counts the asking client too.
QJsonObject serverStats(const QUrl &base, SocketIoClient *client = nullptr)
{
    std::unique_ptr<SocketIoClient> own;
    if (!client) {
        own = std::make_unique<SocketIoClient>(base, QJsonObject{}, fastTiming());
        client = own.get();
        client->connectToServer();
        if (!QTest::qWaitFor([&] { return client->isConnected(); }, 5000))
            return {};
    }
    QJsonObject stats;
    client->on(QStringLiteral("stats"), [&stats](const QJsonArray &args) { stats = args.first().toObject(); });
    client->emitEvent(QStringLiteral("stats"));
    if (!QTest::qWaitFor([&] { return !stats.isEmpty(); }, 5000))
        qWarning("the fixture did not answer \"stats\"");
    return stats;
}

} // namespace
