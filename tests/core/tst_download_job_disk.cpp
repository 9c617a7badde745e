#include "core/async_test_support.h"
#include "core/download_fixture.h"
#include "platform/file_commit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;
using namespace download_fixture;

namespace {

const QString kFileName = QStringLiteral("setup.exe");
const QString kDiskFull = QStringLiteral("磁盘空间不足，请清理磁盘后重新下载");

// The file calls that finish a download, in the order the platform saw them, each answered as the
// test says for its step ("flush" or "rename") or else by the system.
struct CommitRecorder
{
    CommitRecorder()
    {
        file_commit::setHook([this](const QString &step, const QStringList &paths) -> std::optional<file_commit::Result> {
            const QMutexLocker lock(&mutex);
            calls.append(step + QLatin1Char(' ') + paths.join(QLatin1Char(' ')));
            return answers.value(step);
        });
    }
    ~CommitRecorder() { file_commit::setHook({}); }

    QStringList seen()
    {
        const QMutexLocker lock(&mutex);
        return calls;
    }

    QMutex mutex;
    QStringList calls;
    QHash<QString, std::optional<file_commit::Result>> answers;
};

} // namespace

// What the disk does to a download: the final name appears only for bytes already on the disk, a full
// disk says so and keeps what arrived, and a size limit stops a file that keeps on coming.
class DownloadJobDiskTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void durableBeforeVisible_data();
    void durableBeforeVisible();
    void flushBesideTheEventLoop();
    void diskFillsUpMidway_data();
    void diskFillsUpMidway();
    void tooLittleRoomIsToldFirst();
    void sizeLimit_data();
    void sizeLimit();

private:
    QString target() const { return _dir->filePath(kFileName); }
    QStringList entries(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<QTemporaryDir> _dir;
    QElapsedTimer _clock;
};

void DownloadJobDiskTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _clock.start();
}

void DownloadJobDiskTest::durableBeforeVisible_data()
{
    using Status = file_commit::Result::Status;
    QTest::addColumn<QString>("step");      // whose answer the test gives; "" for none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");   // what failed() says; "" when the file arrives
    QTest::addColumn<int>("runs");          // runs that reached the commit

    QTest::newRow("flushed, then renamed") << "" << int(Status::Done) << "" << 1;
    // The rename may fail for a moment on Windows (a scanner holding the new file): retried like any
    // write, and the complete .part is never fetched again.
    QTest::newRow("rename refused") << "rename" << int(Status::Failed) << "下载失败：无法重命名文件" << 6;
    QTest::newRow("flush fails") << "flush" << int(Status::Failed) << "下载失败：无法写入文件" << 6;
    QTest::newRow("flush finds the disk full") << "flush" << int(Status::OutOfSpace) << kDiskFull << 1;
}

void DownloadJobDiskTest::durableBeforeVisible()
{
    QFETCH(QString, step);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, runs);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(300 * 1000);
    host.serveOn(server);
    CommitRecorder recorder;
    if (!step.isEmpty())
        recorder.answers.insert(step, file_commit::Result{file_commit::Result::Status(status), QStringLiteral("refused")});

    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    const QString part = target() + QStringLiteral(".part");
    const QString flush = QStringLiteral("flush ") + part;
    const QString rename = QStringLiteral("rename %1 %2").arg(part, target());
    QStringList expected;
    for (int run = 0; run < runs; ++run)
        expected << flush << (step == "flush" ? QStringList{} : QStringList{rename});
    QCOMPARE(recorder.seen(), expected);
    if (message.isEmpty()) {
        QCOMPARE(record->finished, QStringList{target()});
        QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
        QCOMPARE(entries(_dir->path()), QStringList{kFileName});
        return;
    }
    QCOMPARE(record->failures, QStringList{message});
    QCOMPARE(record->retries.size(), runs - 1);
    // The whole file stays under its .part name with its sidecar (and, while the job lives, its lock): the
    // next start only renames it.
    QCOMPARE(entries(_dir->path()), (QStringList{"setup.exe.part", "setup.exe.part.json", "setup.exe.part.lock"}));
    QCOMPARE(fileSha256Hex(part), sha256Hex(host.content));
    QCOMPARE(host.ranges.first(), QByteArray("bytes=0-"));
    for (qsizetype get = 1; get < host.ranges.size(); ++get)
        QCOMPARE(host.ranges.at(get), QByteArray("bytes=300000-"));
}

// Writing a large file to the disk takes a while: it happens on another thread, the job's own (the
// window's) going on meanwhile, and the final name appears only once the flush has ended.
void DownloadJobDiskTest::flushBesideTheEventLoop()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(300 * 1000);
    host.serveOn(server);
    QSemaphore slowDisk;
    std::atomic<bool> flushing = false;
    std::atomic<bool> onJobThread = false;
    file_commit::setHook([&](const QString &step, const QStringList &) -> std::optional<file_commit::Result> {
        if (step == QStringLiteral("flush")) {
            onJobThread = QThread::currentThread() == qApp->thread();
            flushing = true;
            // Bounded, so that a flush on the job's thread fails the test rather than hanging it.
            slowDisk.tryAcquire(1, 5000);
        }
        return std::nullopt;
    });
    const auto unhook = qScopeGuard([] { file_commit::setHook({}); });

    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(flushing, 10000);
    QVERIFY(!onJobThread);
    QVERIFY(!record->ended());
    QVERIFY(!QFileInfo::exists(target()));
    slowDisk.release();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->finished, QStringList{target()});
    QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
}

void DownloadJobDiskTest::diskFillsUpMidway_data()
{
    QTest::addColumn<bool>("sizeKnown");
    QTest::newRow("size known") << true;
    QTest::newRow("size unknown") << false;
}

// Another program fills the disk while the file arrives: the job stops at once, keeps every byte it
// wrote, and once there is room again goes on from there to the whole file.
void DownloadJobDiskTest::diskFillsUpMidway()
{
    QFETCH(bool, sizeKnown);
    const SmallDisk disk(4 * kMiB);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.problem()));

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(2 * kMiB);
    host.chunkSize = 64 * 1024;
    host.chunkInterval = 10ms;
    if (!sizeKnown) {
        host.headSize = -1;
        host.sendsLength = false;
        host.sendsContentRange = false;
    }
    host.serveOn(server);

    DownloadJob job(server.url(QStringLiteral("setup.exe")), disk.path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY(!record->reports.isEmpty());
    QVERIFY(disk.fill(QStringLiteral("other.bin")));
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList{kDiskFull});
    QVERIFY(record->retries.isEmpty());
    QCOMPARE(host.ranges.size(), 1);
    QCOMPARE(entries(disk.path()),
             (QStringList{"other.bin", "setup.exe.part", "setup.exe.part.json", "setup.exe.part.lock"}));
    const QString part = disk.filePath(kFileName + QStringLiteral(".part"));
    const qint64 kept = QFileInfo(part).size();
    QVERIFY2(kept > 0 && kept < host.content.size(), qPrintable(QString::number(kept)));
    QCOMPARE(fileSha256Hex(part), sha256Hex(host.content.left(kept)));

    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("other.bin"))));
    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(record->finished, QStringList{disk.filePath(kFileName)}, 10000);
    QCOMPARE(host.ranges.last(), "bytes=" + QByteArray::number(kept) + '-');
    QCOMPARE(fileSha256Hex(disk.filePath(kFileName)), sha256Hex(host.content));
    QCOMPARE(entries(disk.path()), QStringList{kFileName});
}

// A file announced larger than the room left is refused before its first byte, not once the disk is full.
void DownloadJobDiskTest::tooLittleRoomIsToldFirst()
{
    const SmallDisk disk(kMiB);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.problem()));
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(3 * kMiB);
    host.serveOn(server);

    DownloadJob job(server.url(QStringLiteral("setup.exe")), disk.path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList{kDiskFull});
    QCOMPARE(host.ranges.size(), 1);
    QVERIFY(record->reports.isEmpty());
    QCOMPARE(entries(disk.path()), QStringList{});
}

void DownloadJobDiskTest::sizeLimit_data()
{
    QTest::addColumn<bool>("announced");   // whether the GET's Content-Range names the whole size
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");   // "" when the file arrives

    QTest::newRow("unknown size, stops at the limit") << false << qint64(600 * 1024) << "文件超过 256KB，已停止下载";
    QTest::newRow("announced larger") << true << qint64(600 * 1024) << "文件超过 256KB，已停止下载";
    QTest::newRow("exactly the limit") << false << qint64(256 * 1024) << "";
}

void DownloadJobDiskTest::sizeLimit()
{
    QFETCH(bool, announced);
    QFETCH(qint64, size);
    QFETCH(QString, message);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(size);
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 2ms;
    host.headSize = -1;
    host.sendsLength = false;
    host.sendsContentRange = announced;
    host.serveOn(server);

    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, fastTiming());
    job.setSizeLimit(256 * 1024);
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    if (message.isEmpty()) {
        QCOMPARE(record->finished, QStringList{target()});
        QCOMPARE(fileSha256Hex(target()), sha256Hex(host.content));
        return;
    }
    QCOMPARE(record->failures, QStringList{message});
    QVERIFY(record->retries.isEmpty());
    for (const DownloadProgress &report : record->reports)
        QVERIFY(report.receivedBytes <= 256 * 1024);
    // No later run could finish it: nothing of it is left.
    QCOMPARE(entries(_dir->path()), QStringList{});
}

QTEST_GUILESS_MAIN(DownloadJobDiskTest)
#include "tst_download_job_disk.moc"
