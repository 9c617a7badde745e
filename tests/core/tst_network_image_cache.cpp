#include "core/async_test_support.h"
#include "core/chat/network_image_cache.h"
#include "core/download_fixture.h"
#include "core/fake_http_server.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using download_fixture::LogCapture;

Q_DECLARE_METATYPE(CannedReply)

namespace {

const QByteArray kPicture = QByteArrayLiteral("\x89PNG\r\n\x1a\n-not-decoded-here");
const QString kLogPrefix = QStringLiteral("[_CsNetworkImage] 下载失败: ");

CannedReply picture(std::chrono::milliseconds delay = 0ms)
{
    CannedReply reply = CannedReply::withContentType("image/png", kPicture);
    reply.delay = delay;
    return reply;
}

// What fetched() said about one address, in order.
QList<bool> outcomes(const QSignalSpy &spy, const QString &url)
{
    QList<bool> seen;
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).toString() == url)
            seen.append(arguments.at(1).toBool());
    }
    return seen;
}

} // namespace

class NetworkImageCacheTest : public QObject
{
    Q_OBJECT
private slots:
    void viewsOfOneAddressShareOneDownload();
    void quietFailures_data();
    void quietFailures();
    void loggedFailures_data();
    void loggedFailures();
    void onlyWebAddressesAreFetched_data();
    void onlyWebAddressesAreFetched();
    void closingEndsDownloadsWithoutAWord();
    void stalledPictureEndsAndCanBeAskedForAgain();
    void leastRecentlyUsedPicturesGoFirst();
};

void NetworkImageCacheTest::viewsOfOneAddressShareOneDownload()
{
    FakeHttpServer server;
    server.enqueue(picture(300ms));
    NetworkImageCache cache;
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    const QString url = server.url(QStringLiteral("a.png"));

    cache.fetch(url);
    QTRY_COMPARE(server.requests().size(), 1);
    cache.fetch(url);   // a second view while the first download runs
    QVERIFY(cache.isFetching(url));
    QTRY_COMPARE(outcomes(fetched, url), QList<bool>{true});
    QCOMPARE(cache.cached(url), std::optional<QByteArray>(kPicture));
    QCOMPARE(server.requests().at(0).header("User-Agent"), NetworkImageCache::kUserAgent);

    // Later views find it in the cache: no request, nothing to wait for.
    cache.fetch(url);
    QVERIFY(!cache.isFetching(url));
    QCOMPARE(server.requests().size(), 1);
}

void NetworkImageCacheTest::quietFailures_data()
{
    QTest::addColumn<CannedReply>("reply");
    QTest::newRow("404") << CannedReply::withContentType("text/html", "<h1>Not Found</h1>", 404);
    QTest::newRow("500 with a picture") << CannedReply::withContentType("image/png", kPicture, 500);
    QTest::newRow("200 without a byte") << CannedReply::withContentType("image/png", QByteArray());
}

// A picture that is not there is no fault of ours: it shows as failed, nothing is logged and nothing is
// remembered, so the next view asks again.
void NetworkImageCacheTest::quietFailures()
{
    QFETCH(CannedReply, reply);
    FakeHttpServer server;
    server.enqueue(reply);
    server.enqueue(picture());
    NetworkImageCache cache;
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    const QString url = server.url(QStringLiteral("img/x.png"));
    LogCapture log;

    cache.fetch(url);
    QTRY_COMPARE(outcomes(fetched, url), QList<bool>{false});
    QCOMPARE(cache.cached(url), std::nullopt);
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));

    cache.fetch(url);
    QTRY_COMPARE(outcomes(fetched, url), (QList<bool>{false, true}));
    QCOMPARE(server.requests().size(), 2);
}

void NetworkImageCacheTest::loggedFailures_data()
{
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("hang-up") << CannedReply::close() << QString();
    QTest::newRow("no headers in time") << CannedReply::stall() << QStringLiteral("连接超时 (300 毫秒内没有响应)");
    CannedReply huge = CannedReply::withContentType("image/png", QByteArray(5000, 'x'));
    QTest::newRow("larger than the cap") << huge << QStringLiteral("the reply is larger than 4096 bytes");
    CannedReply cut = picture();
    cut.body = QByteArray(3000, 'x');
    cut.dropAfter = 1000;
    QTest::newRow("cut short") << cut << QString();
}

// A transfer that breaks is ours to report: one line with the reason and the address.
void NetworkImageCacheTest::loggedFailures()
{
    QFETCH(CannedReply, reply);
    QFETCH(QString, error);
    FakeHttpServer server;
    // Every time: Qt sends a request again once when the connection goes before an answer.
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    NetworkImageCache cache({300ms, 4096});
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    const QString url = server.url(QStringLiteral("b.jpg"));
    LogCapture log;

    cache.fetch(url);
    QTRY_COMPARE(outcomes(fetched, url), QList<bool>{false});
    QCOMPARE(cache.cached(url), std::nullopt);
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().at(0);
    QVERIFY2(line.startsWith(kLogPrefix) && line.endsWith(QStringLiteral(", URL: ") + url), qPrintable(line));
    if (!error.isEmpty())
        QCOMPARE(line, kLogPrefix + error + QStringLiteral(", URL: ") + url);
}

void NetworkImageCacheTest::onlyWebAddressesAreFetched_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("relative path") << QStringLiteral("/static/a.png");
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("empty") << QString();
}

void NetworkImageCacheTest::onlyWebAddressesAreFetched()
{
    QFETCH(QString, url);
    NetworkImageCache cache;
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    LogCapture log;
    cache.fetch(url);
    QCOMPARE(outcomes(fetched, url), QList<bool>{false});
    QCOMPARE(log.lines(), QStringList{kLogPrefix + QStringLiteral("不是网页地址, URL: ") + url});
}

// The cache goes with the application: a download still running then is ended, and no one hears of it.
void NetworkImageCacheTest::closingEndsDownloadsWithoutAWord()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::stall());
    auto cache = std::make_unique<NetworkImageCache>();
    QSignalSpy fetched(cache.get(), &NetworkImageCache::fetched);
    cache->fetch(server.url(QStringLiteral("c.png")));
    QTRY_COMPARE(server.openConnections(), 1);
    LogCapture log;
    cache.reset();
    QTRY_COMPARE(server.openConnections(), 0);
    QCOMPARE(fetched.size(), 0);
    QVERIFY(log.lines().isEmpty());
}

// A server that falls silent mid-picture with the connection open: the download ends once nothing came
// for the stall time, and the address is free for the next view, whose download then succeeds.
void NetworkImageCacheTest::stalledPictureEndsAndCanBeAskedForAgain()
{
    FakeHttpServer server;
    CannedReply silent = picture();
    silent.body = QByteArray(3000, 'x');
    silent.stallAfter = 1000;
    server.enqueue(silent);
    server.enqueue(picture());
    NetworkImageLimits limits;
    limits.stallTimeout = 1000ms;
    NetworkImageCache cache(limits);
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    const QString url = server.url(QStringLiteral("stalled.png"));
    LogCapture log;

    cache.fetch(url);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes(fetched, url), QList<bool>{false}, 15000);
    QVERIFY(!cache.isFetching(url));
    QCOMPARE(log.lines(),
             QStringList{kLogPrefix + QStringLiteral("下载超时 (1000 毫秒内没有收到数据), URL: ") + url});

    cache.fetch(url);
    QTRY_COMPARE(outcomes(fetched, url), (QList<bool>{false, true}));
    QCOMPARE(cache.cached(url), std::optional<QByteArray>(kPicture));
}

// The cache holds a budget of bytes: past it the picture least recently asked for goes, not the oldest.
// One larger than the whole budget is still kept until the next arrives, for the views waiting for it.
void NetworkImageCacheTest::leastRecentlyUsedPicturesGoFirst()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &request) {
        const qsizetype size = request.target.endsWith("huge.png") ? 1500 : 400;
        return CannedReply::withContentType("image/png", QByteArray(size, 'p'));
    });
    NetworkImageLimits limits;
    limits.cacheBytes = 1000;
    NetworkImageCache cache(limits);
    QSignalSpy fetched(&cache, &NetworkImageCache::fetched);
    const auto load = [&](const QString &name) {
        const QString url = server.url(name);
        cache.fetch(url);
        return QTest::qWaitFor([&] { return outcomes(fetched, url) == QList<bool>{true}; }, 5000);
    };
    const auto kept = [&] {
        QStringList found;
        for (const QString &name : QStringList{"a.png", "b.png", "c.png", "huge.png"}) {
            if (cache.cached(server.url(name)))
                found.append(name);
        }
        return found;
    };

    QVERIFY(load("a.png"));
    QVERIFY(load("b.png"));
    QVERIFY(cache.cached(server.url("a.png")));   // a bubble of "a" scrolls back into sight
    QVERIFY(load("c.png"));
    QCOMPARE(kept(), (QStringList{"a.png", "c.png"}));

    QVERIFY(load("huge.png"));
    QCOMPARE(kept(), QStringList{"huge.png"});
}

QTEST_GUILESS_MAIN(NetworkImageCacheTest)
#include "tst_network_image_cache.moc"
