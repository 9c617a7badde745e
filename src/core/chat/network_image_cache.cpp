#include "core/chat/network_image_cache.h"
#include "core/log.h"

#include "core/download/reply_deadline.h"
#include "core/net/timed_exchange.h"
#include "core/web_url.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

void logFailure(const QString &error, const QString &url)
{
    qCDebug(lcChat).noquote() << QStringLiteral("[_CsNetworkImage] 下载失败: ") + web_url::withoutQuery(error, url)
            + QStringLiteral(", URL: ") + web_url::forLog(url);
}

} // namespace

NetworkImageCache::NetworkImageCache(NetworkImageLimits limits, QObject *parent) : QObject(parent), _limits(limits)
{
}

NetworkImageCache::~NetworkImageCache()
{
    // Aborting finishes each download at once; its flow resumes here, finds the cache closing and ends.
    _closing = true;
    _requests.abortAll();
}

NetworkImageCache &NetworkImageCache::shared()
{
    // Owned by the application, like the shared network manager, but deleted first thing when the
    // application goes: the manager may be torn down before its other children, and a download it
    // takes with it would never resume its flow.
    static QPointer<NetworkImageCache> instance;
    if (!instance) {
        instance = new NetworkImageCache({}, QCoreApplication::instance());
        qAddPostRoutine([] { delete instance.data(); });
    }
    return *instance;
}

std::optional<QByteArray> NetworkImageCache::cached(const QString &url)
{
    const auto found = _cache.find(url);
    if (found == _cache.end())
        return std::nullopt;
    _uses.splice(_uses.end(), _uses, found->use);
    return found->bytes;
}

bool NetworkImageCache::isFetching(const QString &url) const
{
    return _running.contains(url);
}

void NetworkImageCache::fetch(const QString &url)
{
    if (_closing || _cache.contains(url) || _running.contains(url))
        return;
    const std::optional<QUrl> address = web_url::parse(url);
    if (!address) {
        logFailure(QStringLiteral("不是网页地址"), url);
        emit fetched(url, false);
        return;
    }
    _running.insert(url);
    _download(url, *address);
}

QCoro::Task<> NetworkImageCache::_download(QString url, QUrl address)
{
    QPointer self(this);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    QNetworkReply *reply = _requests.get(request);
    ReplyDeadline deadline(reply, ReplyDeadline::Watch::Headers, _limits.connectTimeout);
    const ReplyDeadline silence(reply, ReplyDeadline::Watch::Silence, _limits.stallTimeout);
    const ExchangeLimits limits{std::chrono::milliseconds(0), _limits.maxBytes};
    const ExchangeResult result = co_await timedExchange(reply, limits);
    if (!self || _closing)
        co_return;
    if (result.failure != ExchangeResult::Failure::None) {
        logFailure(deadline.expired() ? deadline.message()
                   : silence.expired() ? silence.message()
                                       : result.errorText,
                   url);
        _finish(url, false);
        co_return;
    }
    // Any other status, or nothing at all, is a picture that is not there: no log line for it.
    if (result.status != 200 || result.body.isEmpty()) {
        _finish(url, false);
        co_return;
    }
    _store(url, result.body);
    _finish(url, true);
}

void NetworkImageCache::_store(const QString &url, QByteArray bytes)
{
    _cachedBytes += bytes.size();
    _uses.push_back(url);
    _cache.insert(url, {std::move(bytes), std::prev(_uses.end())});
    while (_cachedBytes > _limits.cacheBytes && _uses.size() > 1) {
        const auto oldest = _cache.find(_uses.front());
        _cachedBytes -= oldest->bytes.size();
        _cache.erase(oldest);
        _uses.pop_front();
    }
}

void NetworkImageCache::_finish(const QString &url, bool ok)
{
    _running.remove(url);
    emit fetched(url, ok);
}

std::optional<QByteArray> cachedImageBytes(const QString &url)
{
    return NetworkImageCache::shared().cached(url);
}
