#include "core/download_fixture.h"

#include "core/download/host_connections.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace download_fixture;

namespace {

const QString kFileName = QStringLiteral("setup.exe");
// Not a multiple of the segment count, so the last range has an odd end.
constexpr qint64 kLarge = 16 * kMiB + 1234;

// Paced so that the four ranges are visibly under way together: about half a second each.
void pace(FileHost &host)
{
    host.chunkSize = 256 * 1024;
    host.chunkInterval = 25ms;
}

// The first offset of "bytes=a-b" or "bytes=a-".
qint64 startOf(const QByteArray &range)
{
    return range.mid(6, range.indexOf('-') - 6).toLongLong();
}

// The ranges a sidecar keeps as [at, end) pairs; empty when it lists none.
QList<std::pair<qint64, qint64>> segmentsIn(const QString &finalPath)
{
    QFile file(finalPath + QStringLiteral(".part.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<qint64, qint64>> segments;
    const QJsonObject sidecar = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray ranges = sidecar.value(QStringLiteral("segments")).toArray();
    for (const QJsonValue &range : ranges)
        segments.append({range.toArray().at(0).toInteger(), range.toArray().at(1).toInteger()});
    return segments;
}

} // namespace

// Large files over several connections: the same bytes, the same guarantees, a fraction of the time.
class DownloadJobSegmentsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void segmented_data();
    void segmented();
    void oneStream_data();
    void oneStream();
    void droppedSegmentResumesItsOwnRange();
    void validatorChangeStartsOver();
    void resumesEverySegment();
    void resumesAnOldSidecar();
    void twoJobsShareTheHost();
    void fetchToolKilled();

private:
    QString path(const QString &name) const { return _dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> _dir;
    QElapsedTimer _clock;
};

void DownloadJobSegmentsTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _clock.start();
}

void DownloadJobSegmentsTest::segmented_data()
{
    QTest::addColumn<qint64>("fastConnection");
    QTest::addColumn<bool>("alone");   // the first connection fetches every range, one after another

    QTest::newRow("slow connection, four side by side") << fastTiming().fastConnection << false;
    QTest::newRow("fast connection stays alone") << qint64(1) << true;
}

void DownloadJobSegmentsTest::segmented()
{
    QFETCH(qint64, fastConnection);
    QFETCH(bool, alone);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    pace(host);
    host.serveOn(server);

    DownloadTiming timing = fastTiming();
    timing.fastConnection = fastConnection;
    DownloadJob job(server.url("setup.exe"), _dir->path(), kFileName, timing);
    // The prefix is hashed as it grows, the rest read back: both must add up to the file's digest.
    job.setExpectedSha256(sha256Hex(host.content));
    const auto record = watch(job, _clock);
    int connections = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] { connections = std::max(connections, server.openConnections()); });
    sampler.start(5ms);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QVERIFY(!QFileInfo::exists(path("setup.exe.part.json")));
    // Four closed ranges that cover the file, each under If-Range, over connections open side by side
    // (the paced host is slow enough for that) or over the one fast connection.
    QVERIFY2(host.ranges.size() >= 4, qPrintable(QString::number(host.ranges.size())));
    QList<QByteArray> first = host.ranges.mid(0, 4);
    std::sort(first.begin(), first.end(), [](const auto &a, const auto &b) { return startOf(a) < startOf(b); });
    qint64 next = 0;
    for (const QByteArray &range : std::as_const(first)) {
        QCOMPARE(startOf(range), next);
        next = range.mid(range.indexOf('-') + 1).toLongLong() + 1;
    }
    QCOMPARE(next, kLarge);
    QCOMPARE(host.ifRanges.mid(0, 4), QList<QByteArray>(4, host.etag));
    if (alone) {
        QCOMPARE(connections, 1);
        QCOMPARE(host.ranges.size(), 4);
    } else {
        QVERIFY2(connections >= 4, qPrintable(QString::number(connections)));
    }
    // The reports count every segment's bytes together, so they only ever grow.
    QVERIFY(record->reports.size() >= 2);
    for (qsizetype i = 1; i < record->reports.size(); ++i)
        QVERIFY(record->reports[i].receivedBytes >= record->reports[i - 1].receivedBytes);
    QCOMPARE(record->reports.last().totalBytes, kLarge);
}

void DownloadJobSegmentsTest::oneStream_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<bool>("ignoresRanges");
    QTest::addColumn<bool>("segmentedSetting");

    QTest::newRow("server ignores ranges") << kLarge << QByteArray("\"v1\"") << true << true;
    QTest::newRow("setting off") << kLarge << QByteArray("\"v1\"") << false << false;
    QTest::newRow("below 16 MiB") << 16 * kMiB - 1 << QByteArray("\"v1\"") << false << true;
    QTest::newRow("weak ETag only") << kLarge << QByteArray("W/\"v1\"") << false << true;
}

void DownloadJobSegmentsTest::oneStream()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, etag);
    QFETCH(bool, ignoresRanges);
    QFETCH(bool, segmentedSetting);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(size);
    host.etag = etag;
    if (ignoresRanges)
        host.otherwise = Answer::WholeFile;
    host.serveOn(server);

    DownloadTiming timing = fastTiming();
    timing.segmented = segmentedSetting;
    DownloadJob job(server.url("setup.exe"), _dir->path(), kFileName, timing);
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QCOMPARE(host.ranges.last(), QByteArray("bytes=0-"));
    QCOMPARE(host.ifRanges.last(), QByteArray());
    if (ignoresRanges)
        QVERIFY(host.ranges.size() <= 5);   // at most the segments' first tries, then the one stream
    else
        QCOMPARE(host.ranges.size(), 1);
}

// A connection that breaks costs its own range the bytes still to come, nothing more, and no wait of the job.
void DownloadJobSegmentsTest::droppedSegmentResumesItsOwnRange()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    pace(host);
    host.answers = {Answer::Drop};
    host.serveOn(server);

    DownloadJob job(server.url("setup.exe"), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QCOMPARE(record->retries.size(), 0);
    // The dropped answer carried the first half of its range; the next request for it starts right after.
    const QByteArray dropped = host.ranges.first();
    const qint64 from = startOf(dropped);
    const qint64 to = dropped.mid(dropped.indexOf('-') + 1).toLongLong();
    const qint64 resumeAt = from + (to - from + 1) / 2;
    QList<qint64> starts;
    for (const QByteArray &range : std::as_const(host.ranges))
        starts.append(startOf(range));
    QVERIFY2(starts.mid(1).contains(resumeAt), qPrintable(QString::number(resumeAt)));
    // No range was asked for twice from its beginning, so no other segment started over.
    for (const qint64 start : std::as_const(starts))
        QCOMPARE(starts.count(start), 1);
}

void DownloadJobSegmentsTest::validatorChangeStartsOver()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    pace(host);
    host.answers = {Answer::Drop};
    host.serveOn(server);
    const QByteArray changed = contentOf(kLarge, 2);

    DownloadJob job(server.url("setup.exe"), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    // The file changes on the server while the segments run; the dropped one asks again under the old ETag.
    connect(&job, &DownloadJob::progress, this, [&] {
        if (host.etag != "\"v2\"") {
            host.etag = "\"v2\"";
            host.content = changed;
        }
    });
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(changed));
    QCOMPARE(host.ranges.last(), QByteArray("bytes=0-"));
    QCOMPARE(host.ifRanges.last(), QByteArray());
}

// A job stopped mid-way leaves every segment's offset in the sidecar; the next job goes on from each.
void DownloadJobSegmentsTest::resumesEverySegment()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    pace(host);
    host.serveOn(server);
    const QString url = server.url("setup.exe");

    auto first = std::make_unique<DownloadJob>(url, _dir->path(), kFileName, fastTiming());
    first->start();
    QTRY_VERIFY_WITH_TIMEOUT(first->lastProgress().receivedBytes >= 4 * kMiB, 20000);
    first.reset();
    const QList<std::pair<qint64, qint64>> kept = segmentsIn(path(kFileName));
    QList<qint64> open;
    for (const auto &[at, end] : kept) {
        if (at < end)
            open.append(at);
    }
    QVERIFY2(open.size() >= 2, qPrintable(QString::number(open.size())));
    // Each range has bytes of its own already: none of them sits at its planned start.
    QVERIFY(!open.contains(0));
    const qsizetype before = host.ranges.size();

    DownloadJob second(url, _dir->path(), kFileName, fastTiming());
    second.setExpectedSha256(sha256Hex(host.content));
    const auto record = watch(second, _clock);
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QList<qint64> asked;
    for (const QByteArray &range : host.ranges.mid(before, open.size()))
        asked.append(startOf(range));
    std::sort(asked.begin(), asked.end());
    std::sort(open.begin(), open.end());
    QCOMPARE(asked, open);
}

// A sidecar from before segments (no ranges, the .part a prefix) still resumes: the rest is split.
void DownloadJobSegmentsTest::resumesAnOldSidecar()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    host.serveOn(server);
    const QString url = server.url("setup.exe");
    const qint64 prefix = 5 * kMiB + 7;
    QVERIFY(writeFile(path("setup.exe.part"), host.content.left(prefix)));
    QVERIFY(writeSidecar(path(kFileName), url, kLarge, host.etag));

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(record->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QVERIFY(host.ranges.size() >= 2);
    qint64 lowest = kLarge;
    for (const QByteArray &range : std::as_const(host.ranges))
        lowest = std::min(lowest, startOf(range));
    QCOMPARE(lowest, prefix);
}

void DownloadJobSegmentsTest::twoJobsShareTheHost()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    pace(host);
    host.serveOn(server);
    const QString hostKey = HostConnections::hostOf(QUrl(server.url()));

    DownloadJob first(server.url("a.exe"), _dir->path(), QStringLiteral("a.exe"), fastTiming());
    DownloadJob second(server.url("b.exe"), _dir->path(), QStringLiteral("b.exe"), fastTiming());
    const auto firstRecord = watch(first, _clock);
    const auto secondRecord = watch(second, _clock);
    int busiest = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout,
            [&] { busiest = std::max(busiest, HostConnections::downloads().inUse(hostKey)); });
    sampler.start(2ms);
    first.start();
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(firstRecord->ended() && secondRecord->ended(), 30000);

    QCOMPARE(firstRecord->failures + secondRecord->failures, QStringList{});
    QCOMPARE(fileSha256Hex(path("a.exe")), sha256Hex(host.content));
    QCOMPARE(fileSha256Hex(path("b.exe")), sha256Hex(host.content));
    QCOMPARE(busiest, HostConnections::kPerHost);
    QCOMPARE(HostConnections::downloads().inUse(hostKey), 0);
    // On the server's side too: a range takes about half a second, so no more than four requests can
    // have come before one of them was done.
    QVERIFY(host.getTimes.size() > 4);
    const qint64 firstGet = host.getTimes.first();
    const auto early = std::count_if(host.getTimes.cbegin(), host.getTimes.cend(),
                                     [firstGet](qint64 at) { return at - firstGet < 300; });
    QVERIFY2(early <= HostConnections::kPerHost, qPrintable(QString::number(early)));
}

// The program killed at a random moment (as a crash or a power cut ends it) and started again: the file
// is whole and right, from what each segment had claimed.
void DownloadJobSegmentsTest::fetchToolKilled()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kLarge);
    // Slow enough that the progress lines pass every threshold below well before the end.
    host.chunkSize = 64 * 1024;
    host.chunkInterval = 25ms;
    host.reprDigest = reprDigestOf(host.content);
    host.serveOn(server);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/torvane-fetch");
    const QStringList arguments{server.url("setup.exe"), _dir->path(), kFileName};

    QProcess killed;
    killed.start(program, arguments);
    const qint64 threshold = QRandomGenerator::global()->bounded(kMiB, 10 * kMiB);
    qint64 received = 0;
    const QRegularExpression progress(QStringLiteral("^progress (\\d+) "));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (killed.canReadLine()) {
                const QRegularExpressionMatch match = progress.match(QString::fromUtf8(killed.readLine()));
                if (match.hasMatch())
                    received = match.captured(1).toLongLong();
            }
            return received >= threshold;
        }(),
        20000);
    killed.kill();
    QVERIFY(killed.waitForFinished(5000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(path("setup.exe.part")));

    QProcess again;
    again.start(program, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(again.state() == QProcess::NotRunning, 30000);
    const QStringList lines = QString::fromUtf8(again.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), QStringLiteral("complete ") + path(kFileName));
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
}

QTEST_GUILESS_MAIN(DownloadJobSegmentsTest)
#include "tst_download_job_segments.moc"
