#pragma once

#include "core/fallible.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkReply;

// What one request may cost. Every caller names a cap: a server that streams without end must not be
// able to fill our memory.
struct ExchangeLimits
{
    std::chrono::milliseconds deadline{0};   // for the whole request, counted from sending; 0: none
    qint64 maxBodyBytes = 0;                 // a body larger than this is refused (0 takes empty bodies only)
};

// The outcome of one request. A status other than 200 is an answer, not a failure: the caller decides
// what it means.
struct ExchangeResult
{
    enum class Failure {
        None,
        Socket,     // no connection: refused, host not found, reset, network down
        Timeout,    // our deadline ran out before the reply was complete
        TooLarge,   // the body grew past the cap; the transfer was cut off there
        Client,     // any other transport failure
    };

    int status = 0;           // HTTP status; 0 when none arrived
    QByteArray body;          // empty on every failure
    QByteArray contentType;   // the reply's Content-Type as sent
    Failure failure = Failure::None;
    QString errorText;        // the transport's own words, for log lines

    // The body decoded by the charset its Content-Type names; UTF-8 when it names none or an unknown one.
    QString text() const;
    // The body as a JSON object, only when it is well-formed UTF-8 and a JSON object; otherwise why not.
    Fallible<QJsonObject> jsonObject() const;
};

// Waits for a request already sent and gathers its reply within the limits, aborting the transfer
// as soon as one is overstepped. It takes the reply over and deletes it later whatever happens;
// everything else it needs is its own, so a caller that goes away mid-request leaves nothing behind.
// The network manager must outlive the request.
QCoro::Task<ExchangeResult> timedExchange(QNetworkReply *sent, ExchangeLimits limits);
