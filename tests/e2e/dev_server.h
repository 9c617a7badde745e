#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Reads a Node server's output until it says where it listens: "listening on http://127.0.0.1:PORT".
// "" when it did not within fifteen seconds.
inline QString waitForListening(QProcess &process)
{
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        output += process.readAllStandardOutput();
        if (const auto match = listening.match(QString::fromUtf8(output)); match.hasMatch())
            return match.captured(1);
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(100);
    }
    return QString();
}

// The real development server, started on a free port for one test case and stopped with it.
class DevServer
{
public:
    // Port 0 picks a free one; a given port lets a test start the server again where the client knows it.
    explicit DevServer(const QStringList &extraArguments = {}, quint16 port = 0)
    {
        _process.setProgram(QStringLiteral(TORVANE_NODE));
        _process.setArguments(QStringList{QStringLiteral(TORVANE_DEVSERVER), QStringLiteral("--port"),
                                          QString::number(port)}
                              + extraArguments);
        _process.start();
    }
    ~DevServer()
    {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
    }

    // Waits for the server to listen; "" when it did not.
    QString waitForBase() { return waitForListening(_process); }

    // Everything the server has logged since it started listening.
    const QString &log()
    {
        _log += QString::fromUtf8(_process.readAllStandardOutput());
        return _log;
    }

private:
    QProcess _process;
    QString _log;
};
