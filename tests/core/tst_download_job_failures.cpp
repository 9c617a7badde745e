#include "core/async_test_support.h"
#include "core/download_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace download_fixture;

namespace {

const QString kFileName = QStringLiteral("setup.exe");

} // namespace

// What goes wrong: a file that is not the one announced, a server that errs, and what the user is told.
class DownloadJobFailuresTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void checksum_data();
    void checksum();
    void recoversToTheRightFile_data();
    void recoversToTheRightFile();
    void givesUpAfterFiveRetries_data();
    void givesUpAfterFiveRetries();
    void lastingFailuresEndAtOnce_data();
    void lastingFailuresEndAtOnce();
    void logsKeepNoQuery_data();
    void logsKeepNoQuery();

private:
    QString target() const { return _dir->filePath(kFileName); }
    QStringList entries() const { return QDir(_dir->path()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<QTemporaryDir> _dir;
    QElapsedTimer _clock;
};

void DownloadJobFailuresTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _clock.start();
}

void DownloadJobFailuresTest::checksum_data()
{
    QTest::addColumn<QString>("order");    // the order's SHA-256: "right", "wrong" or none
    QTest::addColumn<QString>("header");   // "repr right", "repr wrong", "digest right", "digest wrong" or none
    QTest::addColumn<qint64>("onDisk");    // a .part of the server's bytes to resume from
    QTest::addColumn<bool>("matches");

    QTest::newRow("order, right") << "right" << "" << qint64(0) << true;
    QTest::newRow("order, wrong") << "wrong" << "" << qint64(0) << false;
    QTest::newRow("Repr-Digest, right") << "" << "repr right" << qint64(0) << true;
    QTest::newRow("Repr-Digest, wrong") << "" << "repr wrong" << qint64(0) << false;
    QTest::newRow("Digest, right") << "" << "digest right" << qint64(0) << true;
    QTest::newRow("Digest, wrong") << "" << "digest wrong" << qint64(0) << false;
    QTest::newRow("order beats the header") << "right" << "repr wrong" << qint64(0) << true;
    // The bytes already on disk are read back into the hash before the rest is appended.
    QTest::newRow("order, right, resumed") << "right" << "" << qint64(1500 * 1000) << true;
    QTest::newRow("Repr-Digest, wrong, resumed") << "" << "repr wrong" << qint64(1500 * 1000) << false;
    QTest::newRow("order, right, .part complete") << "right" << "" << 3 * kMiB << true;
    QTest::newRow("order, wrong, .part complete") << "wrong" << "" << 3 * kMiB << false;
}

void DownloadJobFailuresTest::checksum()
{
    QFETCH(QString, order);
    QFETCH(QString, header);
    QFETCH(qint64, onDisk);
    QFETCH(bool, matches);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    const QByteArray other = contentOf(100, 5);
    const QByteArray announced = reprDigestOf(header.endsWith("right") ? host.content : other);
    if (header.startsWith("repr"))
        host.reprDigest = announced;
    else if (header.startsWith("digest"))
        host.digest = "SHA-256=" + announced.mid(9, announced.size() - 10);
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));
    if (onDisk > 0) {
        QVERIFY(writeFile(target() + ".part", host.content.left(onDisk)));
        QVERIFY(writeSidecar(target(), url, host.content.size(), host.etag));
    }

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    if (!order.isEmpty())
        job.setExpectedSha256(sha256Hex(order == "right" ? host.content : other).toUpper());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    // The HEAD vouches for a complete .part: nothing is asked before the check.
    const qsizetype asked = onDisk == host.content.size() ? 0 : 1;
    QCOMPARE(host.ranges.size(), asked);   // a mismatch is not retried
    QVERIFY(record->retries.isEmpty());
    if (matches) {
        QCOMPARE(record->failures, QStringList());
        QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
        QCOMPARE(entries(), QStringList{kFileName});
        return;
    }
    QCOMPARE(record->failures, QStringList{QStringLiteral("安装程序校验失败，请重新下载")});
    QCOMPARE(job.state(), DownloadJob::State::Failed);
    // Known to be bad and known to be the job's own: gone, so that the next start begins afresh.
    QCOMPARE(entries(), QStringList());

    host.reprDigest = reprDigestOf(host.content);
    host.digest.clear();
    job.setExpectedSha256({});
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(!record->finished.isEmpty(), 10000);
    QCOMPARE(host.ranges.value(asked), QByteArray("bytes=0-"));
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
}

void DownloadJobFailuresTest::recoversToTheRightFile_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<int>("firstAnswer");
    QTest::addColumn<QByteArray>("secondRange");   // empty: no second request; "up to half": from what arrived
    QTest::addColumn<QString>("retryLine");        // the start of the one retry line; empty: none

    const qint64 half = 3 * kMiB / 2;
    const QByteArray fromHalf = "bytes=" + QByteArray::number(half) + '-';
    QTest::newRow("short body") << qint64(0) << int(Answer::CutShort) << fromHalf
                                << QStringLiteral("下载出错，0.03秒后自动重试 (1/5): 文件下载不完整 (已下载：1.50 MB / 预期：3.00 MB)");
    // Qt may drop what it had not handed over when the connection goes down, so the second run starts
    // wherever the first one's bytes end.
    QTest::newRow("dropped mid-body") << qint64(0) << int(Answer::Drop) << QByteArray("up to half")
                                      << QStringLiteral("下载失败，0.03秒后自动重试 (1/5): ");
    // A half-open connection: nothing more comes and nothing closes. The run ends after the silence
    // and the next one goes on from what arrived.
    QTest::newRow("stalled mid-body") << qint64(0) << int(Answer::StallMidBody) << fromHalf
                                      << QStringLiteral("下载失败，0.03秒后自动重试 (1/5): 下载超时 (2000 毫秒内没有收到数据)");
    QTest::newRow("200 for a range request") << qint64(1000) << int(Answer::WholeFile) << QByteArray() << QString();
    QTest::newRow("shifted Content-Range") << qint64(1000) << int(Answer::Shifted) << QByteArray("bytes=1000-")
                                           << QStringLiteral("下载出错，0.03秒后自动重试 (1/5): 服务器返回的数据范围不符 (请求自第 1000 字节");
}

void DownloadJobFailuresTest::recoversToTheRightFile()
{
    QFETCH(qint64, onDisk);
    QFETCH(int, firstAnswer);
    QFETCH(QByteArray, secondRange);
    QFETCH(QString, retryLine);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    host.answers = {Answer(firstAnswer)};
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));
    if (onDisk > 0) {
        QVERIFY(writeFile(target() + ".part", host.content.left(onDisk)));
        QVERIFY(writeSidecar(target(), url, host.content.size(), host.etag));
    }

    const LogCapture log;
    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->failures, QStringList());
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
    QCOMPARE(host.ranges.value(0), "bytes=" + QByteArray::number(onDisk) + '-');
    if (secondRange == "up to half") {
        const QByteArray range = host.ranges.value(1);
        const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        QVERIFY2(range.startsWith("bytes=") && from > 0 && from <= 3 * kMiB / 2, range.constData());
    } else {
        QCOMPARE(host.ranges.value(1), secondRange);
    }
    QCOMPARE(host.ranges.size(), secondRange.isEmpty() ? 1 : 2);
    const QStringList retries = log.retryLines();
    QCOMPARE(retries.size(), retryLine.isEmpty() ? 0 : 1);
    QCOMPARE(record->retries.size(), retries.size());
    if (!retryLine.isEmpty())
        QVERIFY2(retries.first().startsWith(retryLine), qPrintable(retries.first()));
}

void DownloadJobFailuresTest::givesUpAfterFiveRetries_data()
{
    QTest::addColumn<int>("answer");   // -1: nobody listens on the port
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<qint64>("headSize");
    // Each retry line, with the wait and the counter to fill in: the technical text goes to the log only.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");    // what retrying() says
    QTest::addColumn<QString>("message");   // what failed() says

    QTest::newRow("server error") << int(Answer::ServerError) << qint64(0) << qint64(-2)
                                  << QStringLiteral("下载失败，%1秒后自动重试 (%2/5): HTTP 500 Internal Server Error")
                                  << QStringLiteral("服务器错误（HTTP 500）")
                                  << QStringLiteral("下载失败：服务器错误（HTTP 500）（已重试5次）");
    QTest::newRow("connect time-out") << int(Answer::Stall) << qint64(0) << qint64(-2)
                                      << QStringLiteral("下载失败，%1秒后自动重试 (%2/5): 连接超时 (100 毫秒内没有响应)")
                                      << QStringLiteral("连接超时") << QStringLiteral("连接超时，请检查网络后重试");
    QTest::newRow("connection refused") << -1 << qint64(0) << qint64(-2)
                                        << QStringLiteral("下载失败，%1秒后自动重试 (%2/5): Connection refused")
                                        << QStringLiteral("无法连接服务器")
                                        << QStringLiteral("下载失败：无法连接服务器（已重试5次）");
    QTest::newRow("incomplete") << int(Answer::EmptyPartial) << 3 * kMiB / 2 << qint64(-2)
                                << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): 文件下载不完整 (已下载：1.50 MB / 预期：3.00 MB)")
                                << QStringLiteral("文件下载不完整 (已下载：1.50 MB / 预期：3.00 MB)")
                                << QStringLiteral("下载失败：文件下载不完整 (已下载：1.50 MB / 预期：3.00 MB)");
    QTest::newRow("empty") << int(Answer::EmptyWhole) << qint64(0) << qint64(-1)
                           << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): 下载的文件为空")
                           << QStringLiteral("下载的文件为空") << QStringLiteral("下载失败：下载的文件为空");
    // The whole file, longer than the size announced: never written past that size, never complete.
    QTest::newRow("answer longer than announced")
        << int(Answer::WholeFile) << qint64(0) << 2 * kMiB
        << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): 文件大小不符 (预期 2097152 字节, 收到的数据更多)")
        << QStringLiteral("文件大小不符") << QStringLiteral("下载失败：文件大小不符");
    // A size beyond qint64 is not read as a wrapped number: the answer is refused.
    QTest::newRow("Content-Range beyond qint64")
        << int(Answer::HugeRange) << qint64(1000) << qint64(-2)
        << QStringLiteral("下载出错，%1秒后自动重试 (%2/5): 服务器返回的数据范围不符 (请求自第 1000 字节, 收到 bytes 1000-3145727/99999999999999999999)")
        << QStringLiteral("服务器返回的数据范围不符") << QStringLiteral("下载失败：服务器返回的数据范围不符");
}

void DownloadJobFailuresTest::givesUpAfterFiveRetries()
{
    QFETCH(int, answer);
    QFETCH(qint64, onDisk);
    QFETCH(qint64, headSize);
    QFETCH(QString, line);
    QFETCH(QString, reason);
    QFETCH(QString, message);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    host.headSize = headSize;
    host.otherwise = answer < 0 ? Answer::Honest : Answer(answer);
    host.stallHead = host.otherwise == Answer::Stall;
    host.serveOn(server);
    const QString url = answer < 0 ? QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(async_test::closedPort())
                                   : server.url(QStringLiteral("setup.exe"));
    if (onDisk > 0) {
        QVERIFY(writeFile(target() + ".part", host.content.left(onDisk)));
        QVERIFY(writeSidecar(target(), url, host.content.size(), host.etag));
    }

    const LogCapture log;
    DownloadTiming timing = fastTiming();
    timing.connectTimeout = 100ms;
    DownloadJob job(url, _dir->path(), kFileName, timing);
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList{message});
    QCOMPARE(job.state(), DownloadJob::State::Failed);
    const QStringList waits{"0.03", "0.06", "0.09", "0.12", "0.15"};
    QStringList lines;
    QList<std::tuple<int, int, QString>> retries;
    for (int retry = 1; retry <= 5; ++retry) {
        lines.append(line.arg(waits[retry - 1]).arg(retry));
        retries.append({retry, 5, reason});
    }
    QCOMPARE(log.retryLines(), lines);
    QCOMPARE(record->retries, retries);
    QCOMPARE(record->states.count(DownloadJob::State::WaitingToRetry), 5);
    if (answer >= 0) {
        // Six runs, each after the wait its line announced.
        QCOMPARE(host.getTimes.size(), 6);
        for (int retry = 1; retry <= 5; ++retry) {
            const qint64 gap = host.getTimes[retry] - host.getTimes[retry - 1];
            QVERIFY2(gap >= qint64(timing.retryWaits[retry - 1].count() * 0.9), qPrintable(QString::number(gap)));
        }
    }
    QCOMPARE(QFileInfo(target() + ".part").size(), onDisk);
    QVERIFY(!QFileInfo::exists(target()));
}

void DownloadJobFailuresTest::lastingFailuresEndAtOnce_data()
{
    QTest::addColumn<QString>("address");   // "FILE": the host's file; otherwise the job's address as given
    QTest::addColumn<int>("answer");        // to every request for the file, HEAD included
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("gets");          // GETs the host saw
    QTest::addColumn<QString>("message");   // what failed() says

    const int honest = int(Answer::Honest);
    QTest::newRow("404") << "FILE" << int(Answer::NotFound) << true << 1 << QStringLiteral("服务器上找不到该文件");
    QTest::newRow("410") << "FILE" << int(Answer::Gone) << true << 1 << QStringLiteral("服务器上找不到该文件");
    QTest::newRow("address that does not parse") << "http://[127.0.0.1/setup.exe" << honest << true << 0
                                                 << QStringLiteral("下载地址无效");
    QTest::newRow("ftp address") << "ftp://127.0.0.1/setup.exe" << honest << true << 0 << QStringLiteral("下载地址无效");
    QTest::newRow("no address") << "" << honest << true << 0 << QStringLiteral("下载地址无效");
    QTest::newRow("missing folder") << "FILE" << honest << false << 0 << QStringLiteral("下载文件夹不存在");
    // A busy server may answer next time: retried as before, and still nothing of the job's is left.
    QTest::newRow("503 is retried") << "FILE" << int(Answer::Unavailable) << true << 6
                                    << QStringLiteral("下载失败：服务器错误（HTTP 503）（已重试5次）");
}

void DownloadJobFailuresTest::lastingFailuresEndAtOnce()
{
    QFETCH(QString, address);
    QFETCH(int, answer);
    QFETCH(bool, folderExists);
    QFETCH(int, gets);
    QFETCH(QString, message);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    host.otherwise = Answer(answer);
    if (host.otherwise != Answer::Honest)
        host.headSize = -1;   // the HEAD fails too, so the size stays open
    host.serveOn(server);
    const QString url = address == "FILE" ? server.url(QStringLiteral("setup.exe")) : address;
    // A file of someone else's at the name: the job works beside it as "setup (1).exe".
    const QByteArray foreign = contentOf(1000, 7);
    QVERIFY(writeFile(target(), foreign));
    const QString folder = folderExists ? _dir->path() : _dir->filePath(QStringLiteral("gone"));

    DownloadJob job(url, folder, kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList{message});
    QCOMPARE(job.state(), DownloadJob::State::Failed);
    QCOMPARE(host.ranges.size(), gets);
    QCOMPARE(record->retries.size(), std::max(0, gets - 1));
    if (gets == 0)
        QCOMPARE(server.requests().size(), 0);   // nothing asked of any server
    // What was there stays as it was; nothing the job wrote is left, and no folder was made.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{kFileName});
    QCOMPARE(fileSha256Hex(target()), sha256Hex(foreign));
}

void DownloadJobFailuresTest::logsKeepNoQuery_data()
{
    QTest::addColumn<QString>("path");   // on the host, query included; "[": an address that does not parse
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("otherwise");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("retried, then delivered") << "setup.exe?token=secret" << QList<int>{int(Answer::ServerError), int(Answer::Drop)}
                                             << int(Answer::Honest) << true;
    QTest::newRow("gives up, bytes kept") << "setup.exe?token=secret&sig=secret" << QList<int>{}
                                          << int(Answer::Drop) << false;
    QTest::newRow("missing file") << "setup.exe?token=secret#secret" << QList<int>{} << int(Answer::NotFound)
                                  << false;
    QTest::newRow("address that does not parse") << "[" << QList<int>{} << int(Answer::Honest) << false;
}

// Signed addresses carry their secret in the query; logs are pasted into tickets. The sidecar keeps the
// whole address, since resuming needs it, and lives only as long as the .part.
void DownloadJobFailuresTest::logsKeepNoQuery()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, answers);
    QFETCH(int, otherwise);
    QFETCH(bool, delivered);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    for (const int answer : answers)
        host.answers.append(Answer(answer));
    host.otherwise = Answer(otherwise);
    if (host.otherwise == Answer::NotFound)
        host.headSize = -1;
    host.serveOn(server);
    const QString url = path == "[" ? QStringLiteral("http://[127.0.0.1/setup.exe?token=secret") : server.url(path);

    const LogCapture log;
    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    job.start();    // ignored, and logged
    job.resume();   // likewise
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 20000);

    QCOMPARE(!record->finished.isEmpty(), delivered);
    QVERIFY(log.lines().size() >= 3);
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
    QVERIFY(log.lines().filter(QStringLiteral("/setup.exe")).size() >= 2);
    if (QFileInfo::exists(target() + ".part")) {
        QFile sidecar(target() + ".part.json");
        QVERIFY(sidecar.open(QIODevice::ReadOnly));
        QVERIFY(sidecar.readAll().contains("token=secret"));
    } else {
        QVERIFY(!QFileInfo::exists(target() + ".part.json"));
    }
}

QTEST_GUILESS_MAIN(DownloadJobFailuresTest)
#include "tst_download_job_failures.moc"
