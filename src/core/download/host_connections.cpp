/*
 * Counts taken connections and waiting downloads per server key, both under one mutex. A refused
 * tryTake changes no count; each give that finds an entry lowers it and then emits freed(), the
 * cue to try again.
 */
#include "core/download/host_connections.h"

#include <QMutexLocker>
#include <QUrl>

HostConnections &HostConnections::downloads()
{
    // Never destroyed: a job freed late in the program's end still gives its connection back.
    static HostConnections *const budget = new HostConnections;
    return *budget;
}

QString HostConnections::hostOf(const QUrl &url)
{
    // An address without a port gets 443 for https and 80 otherwise, so it shares its count with
    // one that spells that port out.
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

bool HostConnections::tryTake(const QString &host)
{
    const QMutexLocker lock(&_mutex);
    int &taken = _taken[host];
    if (taken >= kPerHost)
        return false;
    ++taken;
    return true;
}

void HostConnections::give(const QString &host)
{
    {
        const QMutexLocker lock(&_mutex);
        const auto found = _taken.find(host);
        if (found == _taken.end())
            return;
        if (--found.value() <= 0)
            _taken.erase(found);
    }
    // Emitted after the inner scope has unlocked: a directly connected slot may call tryTake at
    // once, which would deadlock on this non-recursive mutex.
    emit freed();
}

int HostConnections::inUse(const QString &host) const
{
    const QMutexLocker lock(&_mutex);
    return _taken.value(host, 0);
}

int HostConnections::waiting(const QString &host) const
{
    const QMutexLocker lock(&_mutex);
    return _waiting.value(host, 0);
}

void HostConnections::noteWaiting(const QString &host, int change)
{
    const QMutexLocker lock(&_mutex);
    int &count = _waiting[host];
    count += change;
    if (count <= 0)
        _waiting.remove(host);
}
