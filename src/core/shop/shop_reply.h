#pragma once

#include "core/fallible.h"

#include <QJsonObject>
#include <QString>

// The outcome of one request to the shop server. A status other than 200 is an answer, not a
// transport failure: the caller decides what it means.
struct ShopReply
{
    enum class Failure {
        None,
        Socket,    // no connection: refused, host not found, reset, network down
        Timeout,   // our own time-out ran out before the reply was complete
        Client,    // any other transport failure, or a reply larger than the client takes
    };

    int status = 0;      // HTTP status; 0 when no HTTP reply arrived
    QString text;        // the body, decoded by the charset its Content-Type names, UTF-8 when none
    Failure failure = Failure::None;
    QString errorText;   // the transport's own words, for log lines

    bool ok() const;

    // The body as a JSON object; a failure starting with "not JSON" when it is anything else.
    Fallible<QJsonObject> json() const;
};
