/*
 * Runs DownloadService against a local fake HTTP server and checks the requests it sends, the
 * callbacks it makes, the lines it logs and the bytes it leaves on disk. A FileHost decides the
 * server's replies and records each GET, start launches a download and gathers its callbacks in a
 * shared Run, and track turns the coroutine into a flag the tests can poll. Around each test row,
 * init and cleanup renew the folder, log and clock and divert debug messages into the log, where
 * the retry lines are looked up. The last test drives a separate command-line program instead of
 * the class.
 */
#include "core/download/download_service.h"
#include "core/fake_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The id is passed separately from the URL, so it need not match the address that is really
// fetched; the tests use it for pausing, resuming and looking up the task.
const QString kTaskId = QStringLiteral("order_http://example/a.exe");
const QString kFileName = QStringLiteral("setup.exe");

// Bytes that differ from one offset to the next, so a piece in the wrong place changes the digest.
QByteArray contentOf(qint64 size)
{
    // The buffer can start uninitialised because the loop writes every byte. Each byte depends on
    // its offset alone, so contentOf(2000) is exactly the start of contentOf(2500). The i / 251
    // term breaks the 256-byte repeat of i * 131: offset 0 gives 0, but offset 256 gives 1.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Reads the file through the hash instead of loading it whole. A file that cannot be opened gives
// an empty result, which cannot equal a real 64-digit digest, so the comparison fails rather than
// passing by accident.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The checks return from this helper only: after a failure the test is marked failed, but the
// caller carries on with its next statement.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Listening on port 0 makes the system pick a free port. The probe is destroyed on return, so the
// port is closed again and a connection to it is refused as long as nothing else takes it.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Short waits keep the retry tests quick, yet each of the five differs so that a wait used out of
// turn shows up in the log: 30 ms is printed as 0.03, 60 ms as 0.06. Tests that need other values
// change their own copy.
DownloadTiming fastTiming()
{
    DownloadTiming timing;
    timing.connectTimeout = 2000ms;
    timing.retryWaits = {30ms, 60ms, 90ms, 120ms, 150ms};
    timing.progressInterval = 100ms;
    timing.speedWindow = 250ms;
    timing.fileReleaseWait = 10ms;
    return timing;
}

// How the file host answers one GET.
enum class Answer {
    Honest,         // 206 with the rest of the file
    CutShort,       // 206 that claims the whole rest but carries half of it, properly delimited
    Drop,           // 206 whose connection goes down halfway through the body
    WholeFile,      // 200 with the whole file, whatever the range
    Shifted,        // 206 labelled and filled from byte 0, whatever the range
    ServerError,    // 500
    EmptyPartial,   // 206 without a byte
    EmptyWhole,     // 200 without a byte
    Stall,          // no answer at all
};

// A server with one file that honours ranges, unless told to misbehave for the next GETs.
struct FileHost
{
    QByteArray content;
    qint64 headSize = -2;          // -2: the real size; -1: HEAD fails; otherwise the size HEAD claims
    // Affects the honest, cut-short and dropped answers; the shifted and the empty 206 carry a
    // Content-Range regardless.
    bool sendsContentRange = true;
    // Copied into the file replies of a GET; the HEAD reply and the error replies do not look at
    // it.
    bool sendsLength = true;
    bool stallHead = false;
    qint64 chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    QList<Answer> answers;         // for the next GETs in turn; Honest once used up
    Answer otherwise = Answer::Honest;

    QList<QByteArray> ranges;      // of every GET, in order
    QList<qint64> getTimes;        // when each GET arrived, on `clock`
    QElapsedTimer clock;

    // The handler captures this object, so the host must stay alive and in place for as long as
    // the server may answer. The clock starts here because answer stamps every GET with it.
    void serveOn(FakeHttpServer &server)
    {
        clock.start();
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    CannedReply answer(const RecordedRequest &request)
    {
        // HEAD requests are settled before anything is recorded, so they neither use up an entry
        // of answers nor show up in ranges and getTimes.
        if (request.method == "HEAD") {
            if (stallHead)
                return CannedReply::stall();
            if (headSize == -1)
                return CannedReply::withContentType("text/plain", "no", 404);
            CannedReply head;
            // The reply has no body; only the claimed length matters. With 2000 bytes of content,
            // -2 claims 2000, while 5000 claims 5000 and so contradicts the file.
            head.contentLength = headSize == -2 ? content.size() : headSize;
            return head;
        }
        // Recording comes before the answer is chosen, so attempts that stall or fail are counted
        // too.
        ranges.append(request.header("Range"));
        getTimes.append(clock.elapsed());
        const QByteArray range = request.header("Range");
        // For "bytes=1000-" the dash is at index 10, so four characters are taken from index 6,
        // giving 1000. A request without such a header counts as starting at byte 0.
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        const qint64 size = content.size();
        const Answer kind = answers.isEmpty() ? otherwise : answers.takeFirst();

        CannedReply reply;
        reply.sendsLength = sendsLength;
        reply.chunkSize = chunkSize;
        reply.chunkInterval = chunkInterval;
        // The last position is inclusive: from 1000 in a 2000-byte file this gives "bytes
        // 1000-1999/2000".
        const QByteArray restRange = "bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/'
            + QByteArray::number(size);
        switch (kind) {
        case Answer::Stall:
            return CannedReply::stall();
        case Answer::ServerError:
            return CannedReply::withContentType("text/plain", "broken", 500);
        case Answer::WholeFile:
            reply.body = content;
            return reply;
        case Answer::EmptyWhole:
            return reply;
        case Answer::Shifted:
            reply.status = 206;
            // Label and body agree with each other but not with the request, so a client notices
            // the shift only by comparing the start with the one it asked for.
            reply.headers = {{"Content-Range", "bytes 0-" + QByteArray::number(size - 1) + '/' + QByteArray::number(size)}};
            reply.body = content;
            return reply;
        case Answer::EmptyPartial:
            reply.status = 206;
            reply.headers = {{"Content-Range", restRange}};
            return reply;
        case Answer::Honest:
        case Answer::CutShort:
        case Answer::Drop:
            break;
        }
        // Reached by the honest, cut-short and dropped answers only, since the other kinds have
        // returned already. A start at or past the end leaves no bytes to send, hence 416.
        if (from >= size)
            return CannedReply::withContentType("text/plain", "", 416);
        reply.status = 206;
        if (sendsContentRange)
            reply.headers = {{"Content-Range", restRange}};
        reply.body = content.mid(from);
        // The body itself is shortened while the Content-Range set above still promises the whole
        // rest. For 3 MiB from byte 0, 1.5 MiB arrives and the reply ends normally, so only a size
        // check can tell that bytes are missing.
        if (kind == Answer::CutShort)
            reply.body.truncate(reply.body.size() / 2);
        // Here the body stays whole and the connection breaks halfway, so the client sees a
        // transport error instead of a normal end.
        if (kind == Answer::Drop)
            reply.dropAfter = reply.body.size() / 2;
        return reply;
    }
};

// What one task reported, and whether the call that started it has returned.
struct Run
{
    QList<DownloadProgress> reports;
    // Filled together with reports, so the same index in both lists belongs to the same report.
    QList<qint64> reportTimes;
    int completed = 0;
    QStringList errors;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
};

// Task and flag are taken by value so that they live in the coroutine's own frame; references
// would dangle once track has returned.
QCoro::Task<> markWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// QCoro tasks start running at once and go on after their Task object is dropped, so the result of
// markWhenDone need not be kept. A task that ends without suspending has set the flag before this
// returns, which lets tests check for an immediate return without turning the event loop.
std::shared_ptr<bool> track(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    markWhenDone(std::move(task), done);
    return done;
}

// The callbacks share ownership of the Run, so a late one still finds it alive. The clock is held
// by reference and must outlive them, which the fixture's member does. The file is saved under
// kFileName whatever name the URL ends with.
std::shared_ptr<Run> start(DownloadService &service, const QString &url, const QString &folder,
                           const QElapsedTimer &clock, const QString &taskId = kTaskId)
{
    auto run = std::make_shared<Run>();
    run->finished = track(service.startDownload(
        url, folder, kFileName, taskId,
        [run, &clock](DownloadProgress report) {
            run->reports.append(report);
            run->reportTimes.append(clock.elapsed());
        },
        [run] { ++run->completed; }, [run](QString message) { run->errors.append(message); }));
    return run;
}

QStringList *gLog = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

// Debug messages go to the list and are not printed; everything else passes to the handler that
// was installed before, so warnings still reach the test output.
void collectLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && gLog)
        gLog->append(message);
    else
        gPreviousHandler(type, context, message);
}

} // namespace

class DownloadServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void alreadyComplete_data();
    void alreadyComplete();
    void rangeAndTotal_data();
    void rangeAndTotal();
    void recoversToTheRightFile_data();
    void recoversToTheRightFile();
    void givesUpAfterFiveRetries_data();
    void givesUpAfterFiveRetries();
    void pauseAndResume();
    void pauseDuringRetryWait_data();
    void pauseDuringRetryWait();
    void secondStartRefused();
    void progressThrottleAndSpeed();
    void destroyedMidDownload();
    void fetchTool();

private:
    QString target() const { return _dir->filePath(kFileName); }
    // Both kinds of retry line, for a failed request and for an error raised while handling the
    // reply, contain this phrase, so the filter finds either among the other debug output.
    QStringList retryLines() const { return _log.filter(QStringLiteral("秒后自动重试")); }

    std::unique_ptr<QTemporaryDir> _dir;
    QStringList _log;
    QElapsedTimer _clock;
};

// Runs before each data row, not just each test. gLog is set before collectLog is installed,
// because a debug message arriving with no list would be forwarded to a previous handler that is
// not known yet. Replacing _dir removes the folder of the row before.
void DownloadServiceTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _log.clear();
    gLog = &_log;
    gPreviousHandler = qInstallMessageHandler(collectLog);
    _clock.start();
}

void DownloadServiceTest::cleanup()
{
    qInstallMessageHandler(gPreviousHandler);
    gLog = nullptr;
}

void DownloadServiceTest::alreadyComplete_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::newRow("as long as the server's size") << qint64(2000);
    QTest::newRow("longer than the server's size") << qint64(2500);
}

// A file at least as long as the server's size counts as done: one HEAD, no GET, no progress
// report, just the completion callback. The digest of the 2500-byte row shows that the surplus is
// not cut off.
void DownloadServiceTest::alreadyComplete()
{
    QFETCH(qint64, onDisk);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(2000);
    host.serveOn(server);
    const QByteArray existing = contentOf(onDisk);
    writeFile(target(), existing);

    DownloadService service(fastTiming());
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY(*run->finished);
    QCOMPARE(run->completed, 1);
    QVERIFY(run->errors.isEmpty());
    QVERIFY(run->reports.isEmpty());
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("HEAD"));
    QCOMPARE(fileDigest(target()), digest(existing));
    QVERIFY(!service.hasTask(kTaskId));
}

void DownloadServiceTest::rangeAndTotal_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<qint64>("headSize");
    QTest::addColumn<bool>("contentRange");
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<qint64>("total");

    // The file has 2000 bytes; -2 lets the HEAD tell the truth, -1 makes it fail.
    QTest::newRow("nothing on disk") << qint64(0) << qint64(-2) << true << true << QByteArray("bytes=0-") << qint64(2000);
    QTest::newRow("1000 bytes on disk") << qint64(1000) << qint64(-2) << true << true << QByteArray("bytes=1000-")
                                        << qint64(2000);
    // The HEAD claims 5000 while the range header ends in /2000; the expected total is 2000.
    QTest::newRow("Content-Range beats HEAD") << qint64(1000) << qint64(5000) << true << true
                                              << QByteArray("bytes=1000-") << qint64(2000);
    QTest::newRow("HEAD without Content-Range") << qint64(1000) << qint64(-2) << false << true
                                                << QByteArray("bytes=1000-") << qint64(2000);
    // With HEAD failing and no range header, the total is the 1000 bytes already there plus the
    // 1000 the reply announces.
    QTest::newRow("start plus Content-Length") << qint64(1000) << qint64(-1) << false << true
                                               << QByteArray("bytes=1000-") << qint64(2000);
    // A total of 0 stands for an unknown size. The download must still complete, with progress
    // staying at 0.
    QTest::newRow("no size anywhere") << qint64(1000) << qint64(-1) << false << false << QByteArray("bytes=1000-")
                                      << qint64(0);
}

void DownloadServiceTest::rangeAndTotal()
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
    if (onDisk > 0)
        writeFile(target(), host.content.left(onDisk));

    DownloadService service(fastTiming());
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY(*run->finished);
    QCOMPARE(run->errors, QStringList());
    QCOMPARE(run->completed, 1);
    // A single GET also proves that no retry was needed.
    QCOMPARE(host.ranges, QList<QByteArray>{range});
    QVERIFY(!run->reports.isEmpty());
    for (const DownloadProgress &report : std::as_const(run->reports)) {
        QCOMPARE(report.totalBytes, total);
        // Received bytes count from the start of the file, including what was on disk: with 1000
        // there, every report lies above 1000 and at most at 2000. A report of 1500 out of 2000
        // must give a progress of 0.75.
        QVERIFY(report.receivedBytes > onDisk && report.receivedBytes <= 2000);
        QCOMPARE(report.progress, total > 0 ? double(report.receivedBytes) / double(total) : 0.0);
    }
    QCOMPARE(fileDigest(target()), digest(host.content));
}

void DownloadServiceTest::recoversToTheRightFile_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<int>("firstAnswer");
    QTest::addColumn<QByteArray>("secondRange");   // empty: no second request; "up to half": from what arrived
    QTest::addColumn<QString>("retryLine");        // the start of the one retry line; empty: none

    // 1572864 bytes, which the expected messages print as 1.50 MB because a megabyte there is 1024
    // * 1024 bytes.
    const qint64 half = 3 * kMiB / 2;
    const QByteArray fromHalf = "bytes=" + QByteArray::number(half) + '-';
    QTest::newRow("short body") << qint64(0) << int(Answer::CutShort) << fromHalf
                                << QStringLiteral("下载出错，0.03秒后自动重试 (1/5): Exception: 文件下载不完整 (已下载: 1.50 MB / 预期: 3.00 MB)");
    // Qt may drop what it had not handed over when the connection goes down, so the second run starts
    // wherever the first one's bytes end.
    QTest::newRow("dropped mid-body") << qint64(0) << int(Answer::Drop) << QByteArray("up to half")
                                      << QStringLiteral("下载失败，0.03秒后自动重试 (1/5): ");
    // The reply holds the file from byte 0, so it must replace the 1000 bytes on disk; appending
    // it would give a file 1000 bytes too long and another digest. That is enough in one request,
    // without a retry.
    QTest::newRow("200 for a range request") << qint64(1000) << int(Answer::WholeFile) << QByteArray() << QString();
    // The second range still starts at 1000, so nothing of the refused reply may have been written
    // to the file.
    QTest::newRow("shifted Content-Range") << qint64(1000) << int(Answer::Shifted) << QByteArray("bytes=1000-")
                                           << QStringLiteral("下载出错，0.03秒后自动重试 (1/5): Exception: 服务器返回的数据范围不符");
}

void DownloadServiceTest::recoversToTheRightFile()
{
    QFETCH(qint64, onDisk);
    QFETCH(int, firstAnswer);
    QFETCH(QByteArray, secondRange);
    QFETCH(QString, retryLine);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    // Only the first GET is spoiled; the list is then empty and the retry gets an honest answer.
    host.answers = {Answer(firstAnswer)};
    host.serveOn(server);
    if (onDisk > 0)
        writeFile(target(), host.content.left(onDisk));

    DownloadService service(fastTiming());
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY_WITH_TIMEOUT(*run->finished, 10000);
    QCOMPARE(run->errors, QStringList());
    QCOMPARE(run->completed, 1);
    QCOMPARE(fileDigest(target()), digest(host.content));
    QCOMPARE(host.ranges.value(0), "bytes=" + QByteArray::number(onDisk) + '-');
    if (secondRange == "up to half") {
        const QByteArray range = host.ranges.value(1);
        const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        QVERIFY2(range.startsWith("bytes=") && from > 0 && from <= 3 * kMiB / 2, range.constData());
    } else {
        QCOMPARE(host.ranges.value(1), secondRange);
    }
    // A missing second request and one without a Range header both read as an empty value above,
    // so the number of requests is checked as well.
    QCOMPARE(host.ranges.size(), secondRange.isEmpty() ? 1 : 2);
    const QStringList retries = retryLines();
    QCOMPARE(retries.size(), retryLine.isEmpty() ? 0 : 1);
    if (!retryLine.isEmpty())
        QVERIFY2(retries.first().startsWith(retryLine), qPrintable(retries.first()));
}

void DownloadServiceTest::givesUpAfterFiveRetries_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<qint64>("headSize");
    QTest::addColumn<QString>("reason");    // what each retry line ends with
    QTest::addColumn<QString>("message");   // what onError gets

    // %1 takes the wait in seconds and %2 the number of the retry; the final message has no
    // placeholders and is compared as it stands.
    QTest::newRow("bad status") << int(Answer::ServerError) << qint64(0) << qint64(-2)
                                << QStringLiteral("下载失败，%1秒后自动重试 (%2/5): HTTP 500 Internal Server Error")
                                << QStringLiteral("下载失败: HTTP 500 Internal Server Error（已重试5次）");
    QTest::newRow("connect time-out") << int(Answer::Stall) << qint64(0) << qint64(-2)
                                      << QStringLiteral("下载失败，%1秒后自动重试 (%2/5): 连接超时 (100 毫秒内没有响应)")
                                      << QStringLiteral("连接超时，请检查网络后重试");
    // The replies add no bytes, so the file stays at half and all five lines report the same
    // sizes.
    QTest::newRow("incomplete") << int(Answer::EmptyPartial) << 3 * kMiB / 2 << qint64(-2)
                                << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): Exception: 文件下载不完整 (已下载: 1.50 MB / 预期: 3.00 MB)")
                                << QStringLiteral("下载失败: Exception: 文件下载不完整 (已下载: 1.50 MB / 预期: 3.00 MB)");
    // HEAD fails in this row, so there is no expected size to compare with and the empty file
    // itself is the error.
    QTest::newRow("empty") << int(Answer::EmptyWhole) << qint64(0) << qint64(-1)
                           << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): Exception: 下载的文件为空")
                           << QStringLiteral("下载失败: Exception: 下载的文件为空");
}

void DownloadServiceTest::givesUpAfterFiveRetries()
{
    QFETCH(int, answer);
    QFETCH(qint64, onDisk);
    QFETCH(qint64, headSize);
    QFETCH(QString, reason);
    QFETCH(QString, message);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    host.headSize = headSize;
    host.otherwise = Answer(answer);
    // In the time-out row the HEAD stalls as well. Six GETs are expected all the same, so an
    // unanswered HEAD must not end a run.
    host.stallHead = Answer(answer) == Answer::Stall;
    host.serveOn(server);
    if (onDisk > 0)
        writeFile(target(), host.content.left(onDisk));

    DownloadTiming timing = fastTiming();
    timing.connectTimeout = 100ms;
    DownloadService service(timing);
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY_WITH_TIMEOUT(*run->finished, 10000);

    QCOMPARE(run->errors, QStringList{message});
    QCOMPARE(run->completed, 0);
    QVERIFY(!service.hasTask(kTaskId));
    const QStringList waits{"0.03", "0.06", "0.09", "0.12", "0.15"};
    QStringList expected;
    // The second round, for instance, expects 0.06 and 2/5. Comparing the whole list also fixes
    // the order and shows that no sixth retry is announced.
    for (int retry = 1; retry <= 5; ++retry)
        expected.append(reason.arg(waits[retry - 1]).arg(retry));
    QCOMPARE(retryLines(), expected);
    // Six runs, each after the wait its line announced.
    QCOMPARE(host.getTimes.size(), 6);
    for (int retry = 1; retry <= 5; ++retry) {
        const qint64 gap = host.getTimes[retry] - host.getTimes[retry - 1];
        // The gap also contains the time the run itself took, so only a lower bound makes sense.
        // The tenth taken off allows for timers firing early: the 150 ms wait needs a gap of at
        // least 135 ms.
        QVERIFY2(gap >= qint64(timing.retryWaits[retry - 1].count() * 0.9), qPrintable(QString::number(gap)));
    }
    // Failed attempts must leave a partial file at its old length. With nothing on disk at the
    // start, a missing file and an empty one both pass, as QFileInfo gives 0 for either.
    QCOMPARE(QFileInfo(target()).size(), onDisk);
}

void DownloadServiceTest::pauseAndResume()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(200 * 1000);
    // Twenty pieces 20 ms apart make the transfer last about 400 ms, long enough to pause it after
    // the first 30000 bytes.
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);

    DownloadService service(fastTiming());
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY(QFileInfo(target()).size() >= 30 * 1000);
    QVERIFY(service.isRunning(kTaskId));
    service.pauseDownload(kTaskId);
    // The task stops counting as running as soon as pauseDownload returns, although the call that
    // started it may need a turn of the event loop to end.
    QVERIFY(!service.isRunning(kTaskId));
    QTRY_VERIFY(*run->finished);
    // Leaves time for bytes that might still trickle in, so the size read next is the one the
    // resumed request has to start from.
    QTest::qWait(100);
    const qint64 paused = QFileInfo(target()).size();
    QVERIFY(paused < host.content.size());
    QCOMPARE(run->completed, 0);
    QCOMPARE(run->errors, QStringList());
    QVERIFY(service.hasTask(kTaskId));
    QVERIFY(retryLines().isEmpty());

    QVERIFY(*track(service.resumeDownload(QStringLiteral("unknown"))));   // an unknown id returns at once
    // Resuming takes just the id, yet completion is counted in the first Run: the task keeps the
    // callbacks it was started with. Only the flag for the end of this call is new.
    const auto resumed = track(service.resumeDownload(kTaskId));
    QVERIFY(service.isRunning(kTaskId));
    QTRY_VERIFY_WITH_TIMEOUT(*resumed, 10000);
    QCOMPARE(run->errors, QStringList());
    QCOMPARE(run->completed, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(host.ranges, (QList<QByteArray>{"bytes=0-", "bytes=" + QByteArray::number(paused) + '-'}));
    QCOMPARE(fileDigest(target()), digest(host.content));
    QVERIFY(!service.hasTask(kTaskId));
}

void DownloadServiceTest::pauseDuringRetryWait_data()
{
    QTest::addColumn<bool>("resume");
    QTest::newRow("pause") << false;
    QTest::newRow("pause, then resume") << true;
}

void DownloadServiceTest::pauseDuringRetryWait()
{
    QFETCH(bool, resume);
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(20 * 1000);
    host.answers = {Answer::ServerError};
    host.serveOn(server);

    DownloadTiming timing = fastTiming();
    // A longer wait gives the test time to pause while the task is still waiting for its retry.
    timing.retryWaits = {300ms, 300ms, 300ms, 300ms, 300ms};
    DownloadService service(timing);
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    // The retry line marks the start of the wait, and a waiting task still counts as running.
    QTRY_COMPARE(retryLines().size(), 1);
    QVERIFY(service.isRunning(kTaskId));
    service.pauseDownload(kTaskId);
    std::shared_ptr<bool> resumed;
    // The event loop does not turn between pause and resume, so the resumed run starts while the
    // old wait is still pending. When that wait ends it must not start a run of its own, which
    // would show as more than two GETs.
    if (resume)
        resumed = track(service.resumeDownload(kTaskId));
    // Well past the end of the wait the paused task ran into.
    QTest::qWait(600);

    QVERIFY(*run->finished);
    QCOMPARE(run->errors, QStringList());
    QCOMPARE(retryLines().size(), 1);
    if (resume) {
        QVERIFY(*resumed);
        QCOMPARE(run->completed, 1);
        QCOMPARE(host.ranges.size(), 2);
        QCOMPARE(server.requests().size(), 4);   // HEAD, GET, and one of each for the resumed run
        QCOMPARE(fileDigest(target()), digest(host.content));
        QVERIFY(!service.hasTask(kTaskId));
    } else {
        QCOMPARE(run->completed, 0);
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(service.hasTask(kTaskId));
        QVERIFY(!service.isRunning(kTaskId));
    }
}

// Starting the same id twice must leave the first download undisturbed: the second call returns
// without suspending, sends no GET and calls none of its callbacks, and the refusal is visible in
// the log only.
void DownloadServiceTest::secondStartRefused()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(100 * 1000);
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);

    DownloadService service(fastTiming());
    const auto first = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY(!host.ranges.isEmpty());
    const auto second = start(service, server.url("a.exe"), _dir->path(), _clock);
    QVERIFY(*second->finished);
    QVERIFY(_log.contains(QStringLiteral("下载任务仍在进行，忽略重复的开始请求: ") + kTaskId));
    QTRY_VERIFY_WITH_TIMEOUT(*first->finished, 10000);
    QCOMPARE(first->completed, 1);
    QCOMPARE(host.ranges.size(), 1);
    QCOMPARE(fileDigest(target()), digest(host.content));
    QCOMPARE(second->completed, 0);
    QVERIFY(second->reports.isEmpty());
    QVERIFY(second->errors.isEmpty());
}

void DownloadServiceTest::progressThrottleAndSpeed()
{
    // 30 pieces 30 ms apart; the first answer breaks off after 10 of them, so there are two runs.
    constexpr qint64 kPiece = 1000;
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(30 * kPiece);
    host.chunkSize = kPiece;
    host.chunkInterval = 30ms;
    host.serveOn(server);
    // Replaces the handler serveOn installed; serveOn is still called because it starts the host's
    // clock. The host must answer before the count is checked, since it is answer that adds the
    // GET: a size of 1 then means this is the first one.
    server.setHandler([&host](const RecordedRequest &request) {
        CannedReply reply = host.answer(request);
        if (request.method == "GET" && host.ranges.size() == 1)
            reply.dropAfter = 10 * kPiece;
        return reply;
    });

    const DownloadTiming timing = fastTiming();
    DownloadService service(timing);
    const auto run = start(service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY_WITH_TIMEOUT(*run->finished, 10000);
    QCOMPARE(run->completed, 1);
    QCOMPARE(host.ranges.size(), 2);
    // The break comes after 10000 bytes, but fewer may have reached the file, so the split between
    // the runs is read from the second request.
    const qint64 secondStart = host.ranges[1].mid(6, host.ranges[1].indexOf('-') - 6).toLongLong();
    QVERIFY(secondStart > 0);

    for (const bool second : {false, true}) {
        QList<DownloadProgress> reports;
        QList<qint64> times;
        for (qsizetype i = 0; i < run->reports.size(); ++i) {
            // Reports carry no run number. Those up to the second start belong to the first run
            // and those above it to the second.
            if ((run->reports[i].receivedBytes > secondStart) == second) {
                reports.append(run->reports[i]);
                times.append(run->reportTimes[i]);
            }
        }
        QVERIFY(!reports.isEmpty());
        // The first piece of every run is reported.
        QCOMPARE(reports.first().receivedBytes, (second ? secondStart : 0) + kPiece);
        const int pieces = int((second ? 30 * kPiece - secondStart : secondStart) / kPiece);
        // With a second start of 10000 the runs have 10 and 20 pieces, so at most 6 and 11 reports
        // are allowed. A 100 ms interval lets through about every fourth piece, while reporting
        // each piece would exceed both limits.
        QVERIFY2(reports.size() <= pieces / 2 + 1, qPrintable(QString::number(reports.size())));
        for (qsizetype i = 0; i < reports.size(); ++i) {
            const qint64 sinceFirst = times[i] - times.first();
            if (i > 0)
                QVERIFY(times[i] - times[i - 1] >= timing.progressInterval.count() - 5);
            // Speed stays 0 until a run has filled its window of 250 ms, and the second run has to
            // begin at 0 again. The 5 ms allow for the test and the service reading their clocks
            // at slightly different moments.
            if (sinceFirst < timing.speedWindow.count() - 5)
                QCOMPARE(reports[i].speed, 0.0);
        }
        // The second run has at least 20 pieces, about 600 ms, well past the speed window. The
        // first has at most 10, about 300 ms, too close to the window to rely on.
        if (second) {
            // About one piece per 30 ms; generous bounds for a loaded machine.
            const double speed = reports.last().speed;
            // 1000 bytes every 30 ms come to roughly 33000 bytes a second.
            QVERIFY2(speed > 5000 && speed < 200000, qPrintable(QString::number(speed)));
        }
    }
}

void DownloadServiceTest::destroyedMidDownload()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(100 * 1000);
    host.chunkSize = 10 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);

    auto service = std::make_unique<DownloadService>(fastTiming());
    const auto run = start(*service, server.url("a.exe"), _dir->path(), _clock);
    QTRY_VERIFY(!run->reports.isEmpty());
    // The flag is checked right after this with no event loop turn between, so the destructor
    // itself must let the waiting call end. Being destroyed counts as neither completion nor
    // error.
    service.reset();
    // The call that started it returns at once, and nothing is reported afterwards.
    QVERIFY(*run->finished);
    const qsizetype reports = run->reports.size();
    // Time enough for five more pieces, any of which would add a report if the transfer were still
    // alive.
    QTest::qWait(100);
    QCOMPARE(run->reports.size(), reports);
    QCOMPARE(run->completed, 0);
    QVERIFY(run->errors.isEmpty());
}

// Checks the tool's exit codes and output for a finished download, a failed one and wrong
// arguments. The three processes run side by side, so the long waits of the failing one overlap
// with the other checks.
void DownloadServiceTest::fetchTool()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/torvane-fetch");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(300 * 1000);
    host.chunkSize = 30 * 1000;
    host.chunkInterval = 50ms;
    host.serveOn(server);

    QProcess success;
    // The variable is added to a copy of the environment and given to the successful run alone,
    // the one whose output must contain a stall-max line.
    QProcessEnvironment probing = QProcessEnvironment::systemEnvironment();
    probing.insert(QStringLiteral("TORVANE_FETCH_STALL_PROBE"), QStringLiteral("1"));
    success.setProcessEnvironment(probing);
    success.start(program, {server.url("a.exe"), _dir->path(), kFileName});
    // Every run fails and is retried after 2, 4, 6, 8 and 10 s: the real engine's waits.
    QProcess failure;
    failure.start(program, {QStringLiteral("http://127.0.0.1:%1/a.exe").arg(closedPort()), _dir->path(),
                            QStringLiteral("other.exe")});
    QProcess usage;
    usage.start(program, {server.url("a.exe")});

    QTRY_VERIFY_WITH_TIMEOUT(success.state() == QProcess::NotRunning, 10000);
    QCOMPARE(success.exitStatus(), QProcess::NormalExit);
    QCOMPARE(success.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(success.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // At least one progress line, then the stall-max line, then the complete line; the checks
    // below count from the end because the number of progress lines varies.
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('|')));
    QCOMPARE(lines.last(), QStringLiteral("complete ") + target());
    QVERIFY2(QRegularExpression(QStringLiteral("^stall-max \\d+\\.\\d$")).match(lines[lines.size() - 2]).hasMatch(),
             qPrintable(lines[lines.size() - 2]));
    const QRegularExpression progress(QStringLiteral("^progress (\\d+) 300000 \\d+$"));
    for (qsizetype i = 0; i < lines.size() - 2; ++i) {
        const QRegularExpressionMatch match = progress.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QVERIFY(match.captured(1).toLongLong() > 0);
    }
    QCOMPARE(fileDigest(target()), digest(host.content));

    // Wrong usage must leave standard output empty, so that a program reading the progress lines
    // there never meets the help text.
    QTRY_VERIFY(usage.state() == QProcess::NotRunning);
    QCOMPARE(usage.exitCode(), 2);
    QVERIFY(usage.readAllStandardOutput().isEmpty());
    QVERIFY(usage.readAllStandardError().startsWith("usage: torvane-fetch URL FOLDER FILENAME"));

    // The five waits alone add up to 30 s, so the limit is twice that.
    QTRY_VERIFY_WITH_TIMEOUT(failure.state() == QProcess::NotRunning, 60000);
    QCOMPARE(failure.exitCode(), 1);
    const QString failed = QString::fromUtf8(failure.readAllStandardOutput()).trimmed();
    // The dot does not match a line break, so the whole trimmed output has to be this one error
    // line.
    QVERIFY2(QRegularExpression(QStringLiteral("^error 下载失败: .+（已重试5次）$")).match(failed).hasMatch(),
             qPrintable(failed));
}

// The tests need an event loop and the application's folder but no display, so a QCoreApplication
// is enough. The moc include below is needed because the Q_OBJECT class is defined in a source
// file, not a header.
QTEST_GUILESS_MAIN(DownloadServiceTest)
#include "tst_download_service.moc"
