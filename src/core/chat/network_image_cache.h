#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// What one chat picture may cost: it comes from whatever address a message or the panel names.
struct NetworkImageLimits
{
    std::chrono::milliseconds connectTimeout{15000};   // until the reply's headers are in
    qint64 maxBytes = 32 * 1024 * 1024;                // the storage takes uploads up to 30 MiB
};

// The chat's pictures as bytes, fetched once per run and kept for every view that shows the same
// address: a picture seen once shows at once everywhere else. An entry is added only after a
// successful download (status 200, at least one byte) and is never removed. A download that runs is
// shared by every view that asks for its address meanwhile, and it completes even when they are gone.
class NetworkImageCache : public QObject
{
    Q_OBJECT
public:
    static inline const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0 (Windows NT 6.1; Win64; x64)");

    explicit NetworkImageCache(NetworkImageLimits limits = {}, QObject *parent = nullptr);
    ~NetworkImageCache() override;

    // The program's one cache, created at first use; it goes with the application object.
    static NetworkImageCache &shared();

    std::optional<QByteArray> cached(const QString &url) const;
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

    NetworkImageLimits _limits;
    QHash<QString, QByteArray> _cache;
    QSet<QString> _running;
    bool _closing = false;
    QNetworkAccessManager _network;
};

// The bytes of a picture the chat has shown during this run, if any.
std::optional<QByteArray> cachedImageBytes(const QString &url);
