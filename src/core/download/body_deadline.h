#pragma once

#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

// Aborts a body that stops coming: `timeout` without a byte ends the request. A half-open connection
// (a router that forgot it, a server that hung mid-file) sends nothing and closes nothing, and would
// otherwise hold the download until the user pauses it. Watches from its making, so it is made when the
// body is read, or with the request, where the headers start the wait afresh like any byte; lives beside
// the reply on the stack of the coroutine reading it. A timeout of 0 or less sets no deadline.
class BodyDeadline
{
public:
    BodyDeadline(QNetworkReply *reply, std::chrono::milliseconds timeout);
    BodyDeadline(const BodyDeadline &) = delete;
    BodyDeadline &operator=(const BodyDeadline &) = delete;

    bool expired() const { return _expired; }
    // The technical text for the log.
    QString message() const;

private:
    QTimer _timer;
    std::chrono::milliseconds _timeout;
    bool _expired = false;
};
