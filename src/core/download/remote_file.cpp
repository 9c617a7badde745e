/*
 * Asks a server about a file and gathers the answer's status, headers and errors into one
 * RemoteFileFacts. probe() sends a HEAD or a ranged GET and waits for the reply with a
 * ReplyDeadline beside it. A GET has two ways out: a handler takes the facts as the headers arrive
 * and aborts the transfer, or, when it stored none, they are read from the finished reply as for a
 * HEAD.
 */
#include "core/download/remote_file.h"

#include "core/download/reply_deadline.h"
#include "core/download/download_headers.h"
#include "core/net/request_scope.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <memory>

namespace {

int statusOf(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

void readHeaders(const QNetworkReply &reply, RemoteFileFacts &facts)
{
    // An absent header leaves the optional unset, which rawHeader() alone could not tell from a
    // header sent empty.
    if (reply.hasRawHeader("Content-Length"))
        facts.contentLength = reply.rawHeader("Content-Length");
    if (reply.hasRawHeader("Content-Disposition"))
        facts.contentDisposition = reply.rawHeader("Content-Disposition");
    if (reply.hasRawHeader("Content-Range"))
        facts.contentRange = reply.rawHeader("Content-Range");
    facts.contentType = reply.rawHeader("Content-Type");
    facts.etag = reply.rawHeader("ETag");
    facts.lastModified = reply.rawHeader("Last-Modified");
    facts.sha256 = download_headers::announcedSha256(reply.rawHeader("Repr-Digest"), reply.rawHeader("Digest"));
}

} // namespace

std::optional<qint64> RemoteFileFacts::size() const
{
    if (!ok || !contentLength)
        return std::nullopt;
    return download_headers::parseLength(*contentLength);
}

QCoro::Task<RemoteFileFacts> RemoteFile::probe(RequestScope &requests, QUrl url,
                                               std::chrono::milliseconds deadline, ProbeOptions options)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    if (!options.userAgent.isEmpty())
        request.setRawHeader("User-Agent", options.userAgent);
    if (options.firstByteOnly)
        request.setRawHeader("Range", "bytes=0-0");
    const QPointer<QNetworkReply> reply = options.firstByteOnly ? requests.get(request) : requests.head(request);
    // The reply may be deleted while the task is suspended; the QPointer is then null and there is
    // nothing left to free.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    ReplyDeadline watch(reply, ReplyDeadline::Watch::Headers, deadline);

    // The headers of a GET are taken the moment they arrive and the body is given up.
    auto early = std::make_shared<std::optional<RemoteFileFacts>>();
    if (options.firstByteOnly) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [target = reply.data(), early] {
            // Redirects are passed over, so a 302 followed by a 200 yields the facts of the 200.
            // Once facts are stored, later signals change nothing.
            const int status = statusOf(*target);
            if (early->has_value() || status == 0 || (status >= 300 && status <= 399))
                return;
            RemoteFileFacts facts;
            facts.status = status;
            facts.ok = status >= 200 && status <= 299;
            readHeaders(*target, facts);
            *early = std::move(facts);
            // abort() makes the reply finish and so wakes the co_await below, which is why the
            // facts are stored first.
            if (!target->isFinished())
                target->abort();
        });
    }
    co_await reply.data();

    // Comes before the reply's own error is read: the abort above leaves OperationCanceledError
    // there, and a good answer would pass for a failed one.
    if (early->has_value())
        co_return RemoteFileFacts(**early);
    RemoteFileFacts facts;
    if (!reply) {
        facts.error = QNetworkReply::OperationCanceledError;
        facts.errorText = QStringLiteral("请求已被丢弃");
        co_return facts;
    }
    facts.error = reply->error();
    facts.timedOut = watch.expired();
    facts.status = statusOf(*reply);
    facts.ok = facts.error == QNetworkReply::NoError && facts.status >= 200 && facts.status <= 299;
    if (facts.timedOut)
        facts.errorText = watch.message();
    else if (facts.error != QNetworkReply::NoError)
        facts.errorText = reply->errorString();
    if (facts.status == 0)
        co_return facts;
    readHeaders(*reply, facts);
    co_return facts;
}
