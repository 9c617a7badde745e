/*
 * Runs a single-shot timer against a network reply and aborts the reply when the timer fires. The
 * reply's signals stop or restart the timer according to the watch, and its end stops it.
 */
#include "core/download/reply_deadline.h"

#include <QNetworkReply>

ReplyDeadline::ReplyDeadline(QNetworkReply *reply, Watch watch, std::chrono::milliseconds timeout)
    : _watch(watch), _timeout(timeout)
{
    if (timeout.count() <= 0 || !reply || reply->isFinished())
        return;
    _timer.setSingleShot(true);
    // The flag is set before abort(), which emits finished() while it runs: code woken by that
    // signal can already tell a timeout from another cancellation.
    QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply] {
        _expired = true;
        reply->abort();
    });
    if (watch == Watch::Headers) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &_timer, &QTimer::stop);
    } else {
        // Every byte that comes in starts the wait afresh; so do the headers, for a watch made with the request.
        QObject::connect(reply, &QNetworkReply::readyRead, &_timer, [this] { _timer.start(_timeout); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &_timer, [this] { _timer.start(_timeout); });
    }
    QObject::connect(reply, &QNetworkReply::finished, &_timer, &QTimer::stop);
    _timer.start(timeout);
}

QString ReplyDeadline::message() const
{
    return _watch == Watch::Headers ? QStringLiteral("连接超时 (%1 毫秒内没有响应)").arg(_timeout.count())
                                    : QStringLiteral("下载超时 (%1 毫秒内没有收到数据)").arg(_timeout.count());
}
