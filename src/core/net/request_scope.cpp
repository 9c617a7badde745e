#include "core/net/request_scope.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QThread>

QNetworkAccessManager &uiNetwork()
{
    static QPointer<QNetworkAccessManager> shared;
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // Deleted first thing when the application goes, not with its other children: by then Qt's own
        // network machinery is half torn down, and a request still in flight (a poll looking up its
        // host) would be left behind at exit. Routines run in reverse order, so anything registered
        // later (the picture cache) goes before the manager it sends through.
        qAddPostRoutine([] { delete shared.data(); });
    }
    return *shared;
}

RequestScope::RequestScope(QNetworkAccessManager &network) : _network(network) {}

RequestScope::~RequestScope()
{
    abortAll();
}

QNetworkReply *RequestScope::get(const QNetworkRequest &request)
{
    return adopt(_network.get(request));
}

QNetworkReply *RequestScope::head(const QNetworkRequest &request)
{
    return adopt(_network.head(request));
}

QNetworkReply *RequestScope::post(const QNetworkRequest &request, const QByteArray &body)
{
    return adopt(_network.post(request, body));
}

QNetworkReply *RequestScope::post(const QNetworkRequest &request, QHttpMultiPart *body)
{
    return adopt(_network.post(request, body));
}

QNetworkReply *RequestScope::put(const QNetworkRequest &request, const QByteArray &body)
{
    return adopt(_network.put(request, body));
}

QNetworkReply *RequestScope::put(const QNetworkRequest &request, QIODevice *body)
{
    return adopt(_network.put(request, body));
}

QNetworkReply *RequestScope::sendCustomRequest(const QNetworkRequest &request, const QByteArray &verb,
                                               const QByteArray &body)
{
    return adopt(_network.sendCustomRequest(request, verb, body));
}

QNetworkReply *RequestScope::adopt(QNetworkReply *reply)
{
    if (!reply)
        return reply;
    // A scope that lives long (a page's) sends many requests: drop the ones already gone as we go.
    _replies.removeIf([](const QPointer<QNetworkReply> &watched) { return watched.isNull(); });
    _replies.append(reply);
    return reply;
}

void RequestScope::abortAll()
{
    // abort() emits finished at once, and a coroutine resumed by it may send or delete replies of this
    // very scope: work on a copy and re-check each pointer.
    const QList<QPointer<QNetworkReply>> watched = std::exchange(_replies, {});
    for (const QPointer<QNetworkReply> &reply : watched) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

QList<QNetworkReply *> RequestScope::replies() const
{
    QList<QNetworkReply *> alive;
    for (const QPointer<QNetworkReply> &reply : _replies) {
        if (reply)
            alive.append(reply);
    }
    return alive;
}
