#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

class QHttpMultiPart;
class QIODevice;
class QNetworkReply;

// The UI thread's one network manager. Every flow sends through it, so polls, orders, pictures and
// downloads to one server reuse its connections, and no flow's end joins a manager's thread on the UI
// thread. It lives as long as the application object; it must only be used from the UI thread.
QNetworkAccessManager &uiNetwork();

// The requests of one flow. A flow keeps a scope as a member and sends through it; when the flow's
// object is deleted, the scope aborts whatever is still running, which resumes any coroutine waiting
// on those replies at once (they find their owner gone and end). Replies stay owned by whoever awaits
// them, as with the manager itself; the scope only watches them, and forgets each one when it is
// destroyed.
class RequestScope
{
public:
    explicit RequestScope(QNetworkAccessManager &network = uiNetwork());
    ~RequestScope();
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;

    QNetworkReply *get(const QNetworkRequest &request);
    QNetworkReply *head(const QNetworkRequest &request);
    QNetworkReply *post(const QNetworkRequest &request, const QByteArray &body);
    QNetworkReply *post(const QNetworkRequest &request, QHttpMultiPart *body);
    QNetworkReply *put(const QNetworkRequest &request, const QByteArray &body);
    QNetworkReply *put(const QNetworkRequest &request, QIODevice *body);
    QNetworkReply *sendCustomRequest(const QNetworkRequest &request, const QByteArray &verb,
                                     const QByteArray &body = {});

    // Watches a reply sent some other way, so the scope's end aborts it too.
    QNetworkReply *adopt(QNetworkReply *reply);

    // Aborts every reply still running, as the destructor does; the scope stays usable.
    void abortAll();

    // The replies still alive, oldest first.
    QList<QNetworkReply *> replies() const;

    QNetworkAccessManager &network() const { return _network; }

private:
    QNetworkAccessManager &_network;
    QList<QPointer<QNetworkReply>> _replies;
};
