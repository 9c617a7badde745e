#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <utility>

class QUrl;

// The connections downloads may hold to one server at once, across every job of the program. A server
// that holds each connection to a few megabytes a second is much faster over several, but one download
// must not take every connection another download (or the shop itself) needs: two jobs to one host
// share the same few. A download takes one before each GET and gives it back when the GET ends.
class HostConnections : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPerHost = 4;

    // The one budget of the program's downloads. Jobs may live on several threads; the counts are locked.
    static HostConnections &downloads();

    // Scheme, host and port: what the network manager opens its connections to.
    static QString hostOf(const QUrl &url);

    bool tryTake(const QString &host);
    void give(const QString &host);
    int inUse(const QString &host) const;
    // Downloads that wait for a connection to `host`: a job with several then leaves them one it is done
    // with rather than splitting its own work further.
    int waiting(const QString &host) const;
    void noteWaiting(const QString &host, int change);

signals:
    // A connection was given back; a download waiting for one tries again.
    void freed();

private:
    mutable QMutex _mutex;
    QHash<QString, int> _taken;
    QHash<QString, int> _waiting;
};

// One connection of the budget, given back when it goes (on the frame of the coroutine that uses it,
// so a coroutine ended by its job's destruction gives it back too).
class HostConnection
{
public:
    HostConnection() = default;
    explicit HostConnection(QString host) : _host(std::move(host)) {}
    ~HostConnection() { reset(); }
    HostConnection(HostConnection &&other) noexcept : _host(std::exchange(other._host, {})) {}
    HostConnection &operator=(HostConnection &&other) noexcept
    {
        if (this != &other) {
            reset();
            _host = std::exchange(other._host, {});
        }
        return *this;
    }
    HostConnection(const HostConnection &) = delete;
    HostConnection &operator=(const HostConnection &) = delete;

    void reset()
    {
        if (!_host.isEmpty())
            HostConnections::downloads().give(std::exchange(_host, {}));
    }

private:
    QString _host;
};
