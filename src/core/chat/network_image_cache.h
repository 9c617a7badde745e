#pragma once

#include "core/net/request_scope.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <list>
#include <optional>

// What one chat picture may cost: it comes from whatever address a message or the panel names.
struct NetworkImageLimits
{
    std::chrono::milliseconds connectTimeout{15000};   // until the reply's headers are in
    qint64 maxBytes = 32 * 1024 * 1024;                // the storage takes uploads up to 30 MiB
    // Without a byte: a server or a connection that hangs mid-picture ends the download, so the address
    // can be asked for again.
    std::chrono::milliseconds stallTimeout{30000};
    // All the pictures kept, together; the least recently used go first.
    qint64 cacheBytes = 64 * 1024 * 1024;
};

// The chat's pictures as bytes, fetched once and kept for every view that shows the same address: a
// picture seen once shows at once everywhere else. An entry is added only after a successful download
// (status 200, at least one byte); when the entries together grow past NetworkImageLimits::cacheBytes,
// those least recently asked for by cached() go, though never the one just added, so a view told of a
// picture always finds it. A download that runs is shared by every view that asks for its address
// meanwhile, and it completes even when they are gone.
class NetworkImageCache : public QObject
{
    Q_OBJECT
public:
    static inline const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 6.1; Win64; x64)");

    explicit NetworkImageCache(NetworkImageLimits limits = {}, QObject *parent = nullptr);
    ~NetworkImageCache() override;

    // The program's one cache, created at first use; it goes with the application object.
    static NetworkImageCache &shared();

    // The bytes of `url`, which counts as a use of them.
    std::optional<QByteArray> cached(const QString &url);
    bool isFetching(const QString &url) const;

    // Starts the download of `url` unless its bytes are cached or it runs already; fetched() tells how
    // it ended. An address that is not http or https with a host fails at once.
    void fetch(const QString &url);

signals:
    // ok: the bytes are in the cache now. Failures are not remembered: the next fetch tries again.
    void fetched(const QString &url, bool ok);

private:
    QCoro::Task<> _download(QString url, QUrl address);
    void _finish(const QString &url, bool ok);
    void _store(const QString &url, QByteArray bytes);

    struct Entry
    {
        QByteArray bytes;
        std::list<QString>::iterator use;   // its place in _uses
    };

    NetworkImageLimits _limits;
    QHash<QString, Entry> _cache;
    std::list<QString> _uses;   // the cached addresses, least recently used first
    qint64 _cachedBytes = 0;
    QSet<QString> _running;
    bool _closing = false;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};

// The bytes of a picture the chat has shown during this run, if any.
std::optional<QByteArray> cachedImageBytes(const QString &url);
