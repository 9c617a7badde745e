/*
 * Runs a DownloadJob against a fake HTTP server and checks how pausing, resuming, repeated starts,
 * cancelling and destroying show up in its requests, its signals and its files on disk. init()
 * gives every data row a fresh folder and clock. A test sets up a FileHost behind the server,
 * attaches watch() before start() so that the first signals are recorded too, and then lets the
 * QTRY macros turn the event loop until the job gets where it should. The verdict comes from
 * comparing three views: the host's list of ranges, the record of signals, and the .part, sidecar
 * and target files.
 */
#include "core/download_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace download_fixture;
using State = DownloadJob::State;

namespace {

const QString kFileName = QStringLiteral("setup.exe");

} // namespace

// What the user and the page steer: pausing, resuming, stopping, and what the progress reports say.
class DownloadJobControlTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again for each of its data rows; a slot
    // ending in _data fills the table for the slot of the same name.
    void init();

    void rangeAndTotal_data();
    void rangeAndTotal();
    void pauseAndResume();
    void pauseDuringRetryWait_data();
    void pauseDuringRetryWait();
    void secondStartIgnored();
    void progressThrottleAndSpeed();
    void stopsWithoutASignal_data();
    void stopsWithoutASignal();

private:
    QString target() const { return _dir->filePath(kFileName); }
    // rangeAndTotal() plants a file under this name itself, so it has to match the name the job
    // gives its partial file; the sidecar's name adds ".json".
    QString part() const { return target() + QStringLiteral(".part"); }

    // Held by pointer so that init() can swap in a new folder; the old QTemporaryDir deletes its
    // files as it goes, and no row can resume from another row's bytes.
    std::unique_ptr<QTemporaryDir> _dir;
    QElapsedTimer _clock;
};

void DownloadJobControlTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _clock.start();
}

void DownloadJobControlTest::rangeAndTotal_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<qint64>("headSize");
    QTest::addColumn<bool>("contentRange");
    QTest::addColumn<bool>("contentLength");
    // The Range header the GET must carry, then the totalBytes every report must show, where 0
    // stands for an unknown size.
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<qint64>("total");

    // The file has 2000 bytes; -2 lets the HEAD tell the truth, -1 makes it fail.
    QTest::newRow("nothing on disk") << qint64(0) << qint64(-2) << true << true << QByteArray("bytes=0-") << qint64(2000);
    QTest::newRow("1000 bytes on disk") << qint64(1000) << qint64(-2) << true << true << QByteArray("bytes=1000-")
                                        << qint64(2000);
    // The HEAD claims 5000 bytes while the Content-Range ends in 2000, so a job that trusted the
    // HEAD would report 5000 here.
    QTest::newRow("Content-Range beats HEAD") << qint64(1000) << qint64(5000) << true << true
                                              << QByteArray("bytes=1000-") << qint64(2000);
    QTest::newRow("HEAD without Content-Range") << qint64(1000) << qint64(-2) << false << true
                                                << QByteArray("bytes=1000-") << qint64(2000);
    // The Content-Length of a partial answer counts the remaining bytes alone: 1000 on disk plus
    // 1000 announced make the 2000.
    QTest::newRow("start plus Content-Length") << qint64(1000) << qint64(-1) << false << true
                                               << QByteArray("bytes=1000-") << qint64(2000);
    // The sidecar planted for this row still says 2000, yet the expected total is 0: a stored size
    // does not stand in for one the server gives.
    QTest::newRow("no size anywhere") << qint64(1000) << qint64(-1) << false << false << QByteArray("bytes=1000-")
                                      << qint64(0);
}

void DownloadJobControlTest::rangeAndTotal()
{
    QFETCH(qint64, onDisk);
    QFETCH(qint64, headSize);
    QFETCH(bool, contentRange);
    QFETCH(bool, contentLength);
    QFETCH(QByteArray, range);
    QFETCH(qint64, total);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(2000);
    host.headSize = headSize;
    host.sendsContentRange = contentRange;
    host.sendsLength = contentLength;
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));
    if (onDisk > 0) {
        QVERIFY(writeFile(part(), host.content.left(onDisk)));
        // Address, size and ETag agree with what the host serves, so the planted bytes pass for
        // the start of this very file.
        QVERIFY(writeSidecar(target(), url, 2000, host.etag));
    }

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->failures, QStringList());
    // Comparing the whole list also proves that a single GET was enough.
    QCOMPARE(host.ranges, QList<QByteArray>{range});
    QVERIFY(!record->reports.isEmpty());
    for (const DownloadProgress &report : std::as_const(record->reports)) {
        QCOMPARE(report.totalBytes, total);
        // Received bytes include those from before the start: with 1000 on disk, a report lies
        // between 1001 and 2000.
        QVERIFY(report.receivedBytes > onDisk && report.receivedBytes <= 2000);
        // An unknown total must give 0.0 rather than a division by zero; 1500 of 2000 would give
        // 0.75.
        QCOMPARE(report.progress, total > 0 ? double(report.receivedBytes) / double(total) : 0.0);
    }
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
}

void DownloadJobControlTest::pauseAndResume()
{
    FakeHttpServer server;
    FileHost host;
    // Twenty pieces 20 ms apart keep the body coming for about 400 ms, long enough to pause in the
    // middle of it.
    host.content = contentOf(200 * 1000);
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));

    const LogCapture log;
    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QCOMPARE(job.state(), State::Running);
    QTRY_VERIFY(QFileInfo(part()).size() >= 30 * 1000);
    job.pause();
    QCOMPARE(job.state(), State::Paused);
    // Counted before the event loop turns again, so that a report slipping out after the pause
    // shows up in the comparison below.
    const qsizetype reports = record->reports.size();
    // The connection the pause ended is closed once the server has seen it go.
    QTRY_COMPARE(server.openConnections(), 0);
    // Read once the connection is gone and the size can no longer grow, since the resumed request
    // is checked against this exact number.
    const qint64 paused = QFileInfo(part()).size();
    QVERIFY(paused < host.content.size());
    QCOMPARE(record->reports.size(), reports);
    QVERIFY(!record->ended());
    // Ending the connection on purpose must not pass for a failed download that is due for a
    // retry.
    QVERIFY(log.retryLines().isEmpty());
    QVERIFY(!QFileInfo::exists(target()));
    QFile sidecar(target() + QStringLiteral(".part.json"));
    QVERIFY(sidecar.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(sidecar.readAll()).object();
    QCOMPARE(stored.value("url").toString(), url);
    QCOMPARE(stored.value("size").toInteger(), host.content.size());
    QCOMPARE(stored.value("etag").toString(), QString::fromLatin1(host.etag));

    job.resume();
    QCOMPARE(job.state(), State::Running);
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->failures, QStringList());
    QCOMPARE(record->states, (QList<State>{State::Running, State::Paused, State::Running, State::Completed}));
    QCOMPARE(host.ranges, (QList<QByteArray>{"bytes=0-", "bytes=" + QByteArray::number(paused) + '-'}));
    // If-Range makes the server send the whole file instead of a range if its ETag has changed, so
    // old and new bytes are not joined.
    QCOMPARE(host.ifRanges.value(1), host.etag);
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
}

void DownloadJobControlTest::pauseDuringRetryWait_data()
{
    QTest::addColumn<bool>("resume");
    QTest::newRow("pause") << false;
    QTest::newRow("pause, then resume") << true;
}

void DownloadJobControlTest::pauseDuringRetryWait()
{
    QFETCH(bool, resume);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(20 * 1000);
    // Two errors bring the job to its second wait; the third is left for the run after a resume,
    // and the fourth run gets the file.
    host.answers = {Answer::ServerError, Answer::ServerError, Answer::ServerError};
    host.serveOn(server);

    const LogCapture log;
    DownloadTiming timing = fastTiming();
    // The short first wait gets to the second failure quickly; the 300 ms after it leave time to
    // pause while the job is still waiting.
    timing.retryWaits = {30ms, 300ms, 300ms, 300ms, 300ms};
    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, timing);
    const auto record = watch(job, _clock);
    job.start();
    // The second failure: its retry count shows whether a resume started counting afresh.
    QTRY_COMPARE(log.retryLines().size(), 2);
    QCOMPARE(job.state(), State::WaitingToRetry);
    job.pause();
    QCOMPARE(job.state(), State::Paused);
    if (resume)
        job.resume();
    // Well past the end of the wait the paused job ran into.
    QTest::qWait(600);

    QCOMPARE(record->failures, QStringList());
    if (resume) {
        QTRY_VERIFY(record->ended());
        QCOMPARE(record->finished, QStringList{target()});
        // The resumed run failed once more and counted from 1 again.
        const QStringList lines = log.retryLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.last().startsWith(QStringLiteral("下载失败，0.03秒后自动重试 (1/5): ")), qPrintable(lines.last()));
        // The third retry overall carries number 1; a count carried on through the pause would
        // give 3.
        QCOMPARE(std::get<0>(record->retries.value(2)), 1);
        QCOMPARE(host.ranges.size(), 4);
        QCOMPARE(server.requests().size(), 8);   // HEAD and GET for each of the four runs
        QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
    } else {
        QCOMPARE(log.retryLines().size(), 2);
        QCOMPARE(record->retries.size(), 2);
        QVERIFY(!record->ended());
        // HEAD and GET for each of two runs; a retry timer that outlived the pause would have
        // added more.
        QCOMPARE(server.requests().size(), 4);
        QCOMPARE(job.state(), State::Paused);
    }
}

void DownloadJobControlTest::secondStartIgnored()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(100 * 1000);
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);

    const LogCapture log;
    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    // The GET has reached the host by now, so the calls below meet a run in progress.
    QTRY_VERIFY(!host.ranges.isEmpty());
    job.start();
    job.resume();
    // The two calls on the running job leave exactly one line with this text between them.
    QCOMPARE(log.lines().filter(QStringLiteral("忽略重复的开始请求")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->finished, QStringList{target()});
    QCOMPARE(host.ranges.size(), 1);
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
    job.start();   // a completed job stays completed
    QCOMPARE(job.state(), State::Completed);
    QCOMPARE(server.requests().size(), 2);
}

void DownloadJobControlTest::progressThrottleAndSpeed()
{
    // 30 pieces 30 ms apart; the first answer breaks off after 10 of them, so there are two runs.
    constexpr qint64 kPiece = 1000;
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(30 * kPiece);
    host.chunkSize = kPiece;
    host.chunkInterval = 30ms;
    // Wraps the host's answer to cut the first body short. answer() has already noted the range,
    // so the count is 1 during the first GET; it is still 1 during the second run's HEAD, hence
    // the check of the method.
    server.setHandler([&host](const RecordedRequest &request) {
        CannedReply reply = host.answer(request);
        if (request.method == "GET" && host.ranges.size() == 1)
            reply.dropAfter = 10 * kPiece;
        return reply;
    });
    // The handler above takes the place of serveOn(), so the test starts the host's clock itself.
    host.clock.start();

    const DownloadTiming timing = fastTiming();
    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, timing);
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->finished.size(), 1);
    QCOMPARE(host.ranges.size(), 2);
    // Cuts the number out of the header: in "bytes=10000-" the dash is at 11, so five characters
    // from position 6 give 10000.
    const qint64 secondStart = host.ranges[1].mid(6, host.ranges[1].indexOf('-') - 6).toLongLong();
    QVERIFY(secondStart > 0);

    for (const bool second : {false, true}) {
        QList<DownloadProgress> reports;
        QList<qint64> times;
        for (qsizetype i = 0; i < record->reports.size(); ++i) {
            // Received bytes count from the start of the file, which tells the runs apart: with a
            // second start at 10000, a report of 10000 belongs to the first run and 11000 to the
            // second.
            if ((record->reports[i].receivedBytes > secondStart) == second) {
                reports.append(record->reports[i]);
                times.append(record->reportTimes[i]);
            }
        }
        QVERIFY(!reports.isEmpty());
        // The first piece of every run is reported.
        QCOMPARE(reports.first().receivedBytes, (second ? secondStart : 0) + kPiece);
        // With a second start at 10000 the runs have 10 and 20 pieces, which allows at most 6 and
        // 11 reports.
        const int pieces = int((second ? 30 * kPiece - secondStart : secondStart) / kPiece);
        QVERIFY2(reports.size() <= pieces / 2 + 1, qPrintable(QString::number(reports.size())));
        for (qsizetype i = 0; i < reports.size(); ++i) {
            // Speed stays 0.0 until a full window has passed since the run's own first report, so
            // the second run measures afresh. The 5 ms here and above are slack for timer jitter.
            const qint64 sinceFirst = times[i] - times.first();
            if (i > 0)
                QVERIFY(times[i] - times[i - 1] >= timing.progressInterval.count() - 5);
            if (sinceFirst < timing.speedWindow.count() - 5)
                QCOMPARE(reports[i].speed, 0.0);
        }
        if (second) {
            // About one piece per 30 ms; generous bounds for a loaded machine.
            const double speed = reports.last().speed;
            // 1000 bytes per 30 ms come to about 33000 bytes a second.
            QVERIFY2(speed > 5000 && speed < 200000, qPrintable(QString::number(speed)));
        }
    }
}

void DownloadJobControlTest::stopsWithoutASignal_data()
{
    QTest::addColumn<bool>("destroy");   // else cancel
    QTest::addColumn<bool>("waiting");   // stopped during a retry wait rather than mid-body
    QTest::newRow("destroyed mid-body") << true << false;
    QTest::newRow("destroyed while waiting to retry") << true << true;
    QTest::newRow("cancelled mid-body") << false << false;
    QTest::newRow("cancelled while waiting to retry") << false << true;
}

void DownloadJobControlTest::stopsWithoutASignal()
{
    QFETCH(bool, destroy);
    QFETCH(bool, waiting);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(100 * 1000);
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    // A dropped connection rather than a server error, because some bytes must be on disk when the
    // wait begins.
    if (waiting)
        host.answers = {Answer::Drop};
    host.serveOn(server);

    DownloadTiming timing = fastTiming();
    timing.retryWaits = {200ms, 200ms, 200ms, 200ms, 200ms};
    // Owned by pointer so that the destroy rows can end the job mid-test, while the record lives
    // on to be checked.
    auto job = std::make_unique<DownloadJob>(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, timing);
    const auto record = watch(*job, _clock);
    job->start();
    if (waiting)
        QTRY_COMPARE(job->state(), State::WaitingToRetry);
    else
        QTRY_VERIFY(!record->reports.isEmpty());
    // Nothing turns the event loop between this count and the stop, so any difference later comes
    // from the stop itself.
    const qsizetype signalsBefore = record->signalCount();
    const qint64 onDisk = QFileInfo(part()).size();
    QVERIFY(onDisk > 0);
    if (destroy) {
        job.reset();
    } else {
        job->cancel();
        QCOMPARE(job->state(), State::Cancelled);
        QCOMPARE(record->states.last(), State::Cancelled);
        job->start();   // stopped for good
        job->resume();
    }
    QTRY_COMPARE(server.openConnections(), 0);
    // Past the retry wait and the next few pieces the server would have sent.
    QTest::qWait(300);
    // Destroying adds no signal; cancelling adds just the change to Cancelled, so the start() and
    // resume() after it must have stayed silent.
    QCOMPARE(record->signalCount(), signalsBefore + (destroy ? 0 : 1));
    QVERIFY(!record->ended());
    // The bytes so far stay, with the sidecar that makes them resumable.
    QCOMPARE(QFileInfo(part()).size(), onDisk);
    QVERIFY(QFileInfo::exists(target() + QStringLiteral(".part.json")));
    QVERIFY(!QFileInfo::exists(target()));
}

// Runs on a QCoreApplication, which gives the job its event loop without needing a display. The
// moc file has to be included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(DownloadJobControlTest)
#include "tst_download_job_control.moc"
