#pragma once

#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

// Aborts a request whose headers do not come in time; once they are in, the body may take as long as
// it needs. Lives beside the reply it watches, usually on the stack of the coroutine awaiting it. A
// timeout of 0 or less sets no deadline.
class ConnectDeadline
{
public:
    ConnectDeadline(QNetworkReply *reply, std::chrono::milliseconds timeout);
    ConnectDeadline(const ConnectDeadline &) = delete;
    ConnectDeadline &operator=(const ConnectDeadline &) = delete;

    bool expired() const { return _expired; }
    // The technical text for the log.
    QString message() const;

private:
    QTimer _timer;
    std::chrono::milliseconds _timeout;
    bool _expired = false;
};
