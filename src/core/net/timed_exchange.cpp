#include "core/net/timed_exchange.h"

#include "core/json_text.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

using Failure = ExchangeResult::Failure;

bool isSocketError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = parameter.mid(equals + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        return charset;
    }
    return {};
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

// Our servers send Chinese text; a reply that names no charset is still UTF-8 in practice, and reading
// it as ISO-8859-1 would garble every character of it.
QString ExchangeResult::text() const
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData());
        if (named.isValid())
            return named.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    return utf8.decode(body);
}

// QJsonDocument would read broken UTF-8 as replacement characters and call the result valid.
Fallible<QJsonObject> ExchangeResult::jsonObject() const
{
    if (!body.isValidUtf8())
        return Fallible<QJsonObject>::failure(QStringLiteral("not UTF-8"));
    return json_text::object(body);
}

QCoro::Task<ExchangeResult> timedExchange(QNetworkReply *sent, ExchangeLimits limits)
{
    // The manager deletes its replies when it goes, without finishing them, and QCoro 0.8 then never
    // resumes this wait: the manager must outlive it. The pointer keeps the clean-up, and a wait that
    // some other way resumes for a deleted reply, off a reply that is gone.
    const QPointer<QNetworkReply> reply(sent);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();   // it may still be emitting the signal that resumed us
    });

    // Whichever limit is overstepped first is recorded before aborting: the abort finishes the reply,
    // which resumes the wait below at once, and whatever the server sends afterwards goes nowhere.
    Failure cutShort = Failure::None;
    const auto cut = [&cutShort, sent](Failure why) {
        if (cutShort != Failure::None)
            return;
        cutShort = why;
        sent->abort();
    };
    // The deadline's timer is also what the size watch hangs on, so both go together.
    std::unique_ptr<QTimer, DeleteLater> watch(new QTimer);
    watch->setSingleShot(true);
    watch->setTimerType(Qt::PreciseTimer);   // a coarse timer may give up a little before the time
    QObject::connect(watch.get(), &QTimer::timeout, sent, [cut] { cut(Failure::Timeout); });
    // A declared length tells before a byte of the body is in; a body without one is measured as it comes.
    QObject::connect(sent, &QNetworkReply::metaDataChanged, watch.get(), [cut, sent, limits] {
        const QVariant declared = sent->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > limits.maxBodyBytes)
            cut(Failure::TooLarge);
    });
    QObject::connect(sent, &QIODevice::readyRead, watch.get(), [cut, sent, limits] {
        if (sent->bytesAvailable() > limits.maxBodyBytes)
            cut(Failure::TooLarge);
    });
    if (limits.deadline.count() > 0)
        watch->start(limits.deadline);

    co_await sent;
    watch->stop();

    ExchangeResult result;
    if (!reply) {
        result.failure = Failure::Client;
        result.errorText = QStringLiteral("the request was dropped before it finished");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.contentType = reply->rawHeader("Content-Type");
    result.failure = cutShort;
    if (cutShort == Failure::Timeout) {
        result.errorText = QStringLiteral("timed out after %1 ms").arg(limits.deadline.count());
        co_return result;
    }
    if (cutShort == Failure::TooLarge) {
        result.errorText = QStringLiteral("the reply is larger than %1 bytes").arg(limits.maxBodyBytes);
        co_return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Below ContentAccessDenied are the connection and proxy failures, which leave no answer worth
    // reading; from there on an HTTP status came back, and its body is the server's answer.
    if (error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied || !status.isValid())) {
        result.failure = isSocketError(error) ? Failure::Socket : Failure::Client;
        result.errorText = reply->errorString();
        co_return result;
    }
    if (reply->isOpen())
        result.body = reply->readAll();
    co_return result;
}
