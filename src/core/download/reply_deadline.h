#pragma once

#include <QString>
#include <QTimer>

#include <chrono>

class QNetworkReply;

// Aborts a request that goes quiet. Lives beside the reply it watches, usually on the stack of the
// coroutine awaiting it. A timeout of 0 or less sets no deadline.
class ReplyDeadline
{
public:
    enum class Watch {
        // The headers must come within the timeout; once they are in, the body may take as long as it
        // needs.
        Headers,
        // A body that stops coming: the timeout without a byte ends the request. A half-open connection
        // (a router that forgot it, a server that hung mid-file) sends nothing and closes nothing, and
        // would otherwise hold a download until the user pauses it. Made when the body is read, or with
        // the request, where the headers start the wait afresh like any byte.
        Silence,
    };

    ReplyDeadline(QNetworkReply *reply, Watch watch, std::chrono::milliseconds timeout);
    ReplyDeadline(const ReplyDeadline &) = delete;
    ReplyDeadline &operator=(const ReplyDeadline &) = delete;

    bool expired() const { return _expired; }
    // The technical text for the log.
    QString message() const;

private:
    QTimer _timer;
    Watch _watch;
    std::chrono::milliseconds _timeout;
    bool _expired = false;
};
