/*
 * Runs a single-shot timer against a reply and aborts it unless its headers or its end come first.
 */
#include "core/download/connect_deadline.h"

#include <QNetworkReply>

ConnectDeadline::ConnectDeadline(QNetworkReply *reply, std::chrono::milliseconds timeout) : _timeout(timeout)
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply] {
        // Set before abort(), which itself makes the reply emit finished(), so whoever that wakes
        // already sees expired().
        _expired = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &_timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, &_timer, &QTimer::stop);
    if (timeout.count() > 0 && !reply->isFinished())
        _timer.start(timeout);
}

QString ConnectDeadline::message() const
{
    return QStringLiteral("连接超时 (%1 毫秒内没有响应)").arg(_timeout.count());
}
