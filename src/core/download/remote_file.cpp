#include "core/download/remote_file.h"

#include "core/download/connect_deadline.h"
#include "core/download/download_headers.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

std::optional<qint64> RemoteFileFacts::size() const
{
    if (!ok || !contentLength)
        return std::nullopt;
    return download_headers::parseLength(*contentLength);
}

QCoro::Task<RemoteFileFacts> RemoteFile::probe(QNetworkAccessManager &network, QUrl url,
                                               std::chrono::milliseconds deadline)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    const QPointer<QNetworkReply> reply = network.head(request);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    ConnectDeadline watch(reply, deadline);
    co_await reply.data();

    RemoteFileFacts facts;
    if (!reply) {
        facts.error = QNetworkReply::OperationCanceledError;
        facts.errorText = QStringLiteral("请求已被丢弃");
        co_return facts;
    }
    facts.error = reply->error();
    facts.timedOut = watch.expired();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    facts.status = status.isValid() ? status.toInt() : 0;
    facts.ok = facts.error == QNetworkReply::NoError && facts.status >= 200 && facts.status <= 299;
    if (facts.timedOut)
        facts.errorText = watch.message();
    else if (facts.error != QNetworkReply::NoError)
        facts.errorText = reply->errorString();
    if (facts.status == 0)
        co_return facts;
    if (reply->hasRawHeader("Content-Length"))
        facts.contentLength = reply->rawHeader("Content-Length");
    if (reply->hasRawHeader("Content-Disposition"))
        facts.contentDisposition = reply->rawHeader("Content-Disposition");
    facts.etag = reply->rawHeader("ETag");
    facts.lastModified = reply->rawHeader("Last-Modified");
    facts.sha256 = download_headers::announcedSha256(reply->rawHeader("Repr-Digest"), reply->rawHeader("Digest"));
    co_return facts;
}
