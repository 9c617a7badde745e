/*
 * Runs DownloadJob and the torvane-fetch program against a fake HTTP server and checks which
 * ranges were requested, which name the file got and what is left in the folder. A test fills a
 * FileHost, puts the remains of earlier runs on disk, starts the download and spins the event loop
 * until it has ended. The host's log of requests and the folder's contents are then compared with
 * what is expected. init() gives each test and each data row a new folder, so the whole listing
 * can be compared.
 */
#include "core/async_test_support.h"
#include "core/download_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace download_fixture;

namespace {

const QString kFileName = QStringLiteral("setup.exe");
// The tables and patterns below also spell this size out, as in "bytes=300000-" and
// "setup.exe=301000"; a change here must be made there too.
constexpr qint64 kSize = 300 * 1000;

} // namespace

// Where the bytes go: resuming only what the server vouches for, and never into a file that is not the job's.
class DownloadJobTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void delivery_data();
    void delivery();
    void foreignFiles_data();
    void foreignFiles();
    void nameTakenBeforeRename();
    void twoJobsOneAddress();
    void longerPartStartsOver();
    void fetchTool();
    void fetchToolOnAFullDisk_data();
    void fetchToolOnAFullDisk();

private:
    QString path(const QString &name) const { return _dir->filePath(name); }
    // Lists files only, sorted by name. A directory does not show up, but a forgotten .part,
    // sidecar or lock does.
    QStringList entries() const { return QDir(_dir->path()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<QTemporaryDir> _dir;
    QElapsedTimer _clock;
};

// Qt Test calls this before every test function and again before every data row. Assigning the new
// folder destroys the previous one along with its files.
void DownloadJobTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _clock.start();
}

void DownloadJobTest::delivery_data()
{
    QTest::addColumn<qint64>("partBytes");            // 0: nothing on disk
    QTest::addColumn<int>("partSeed");                // 0: the server's bytes; 1: the file before it changed
    QTest::addColumn<QByteArray>("storedEtag");
    QTest::addColumn<QByteArray>("storedDate");
    QTest::addColumn<qint64>("storedSize");
    QTest::addColumn<QByteArray>("serverEtag");
    QTest::addColumn<QByteArray>("serverDate");
    QTest::addColumn<bool>("honoursIfRange");
    QTest::addColumn<int>("answer");
    // One entry for each GET, in order, so the length of the list also fixes how many requests are
    // allowed.
    QTest::addColumn<QList<QByteArray>>("ranges");    // of every GET
    // Runs parallel to the ranges: L{{}} is one GET without If-Range, while L{} means no GET at
    // all.
    QTest::addColumn<QList<QByteArray>>("ifRanges");
    QTest::addColumn<bool>("orderDigest");            // the order names the file's SHA-256

    // The quotes are part of an ETag's value and have to come back unchanged in If-Range.
    const QByteArray e1 = "\"v1\"";
    const QByteArray e0 = "\"v0\"";
    const QByteArray d1 = "Tue, 02 Jan 2024 00:00:00 GMT";
    const QByteArray d0 = "Mon, 01 Jan 2024 00:00:00 GMT";
    const QByteArray from0 = "bytes=0-";
    const QByteArray fromPart = "bytes=100000-";
    const int honest = int(Answer::Honest);
    using L = QList<QByteArray>;

    QTest::newRow("fresh") << qint64(0) << 0 << QByteArray() << QByteArray() << kSize << e1 << QByteArray() << true
                           << honest << L{from0} << L{{}} << false;
    QTest::newRow("resume, same ETag") << qint64(100000) << 0 << e1 << QByteArray() << kSize << e1 << QByteArray()
                                       << true << honest << L{fromPart} << L{e1} << false;
    // Without an ETag, the stored date takes its place in If-Range.
    QTest::newRow("resume, same Last-Modified") << qint64(100000) << 0 << QByteArray() << d1 << kSize << QByteArray()
                                                << d1 << true << honest << L{fromPart} << L{d1} << false;
    // The server answers the single ranged GET with the whole file. The old part holds other bytes
    // (seed 1), so keeping any of them would spoil the digest.
    QTest::newRow("ETag changed, If-Range answered with the whole file")
        << qint64(100000) << 1 << e0 << QByteArray() << kSize << e1 << QByteArray() << true << honest << L{fromPart}
        << L{e0} << false;
    // The server sends the requested range although the ETag no longer matches. Appending it would
    // join two versions of the file, so a second GET from byte 0, without If-Range, is expected.
    QTest::newRow("ETag changed, If-Range ignored") << qint64(100000) << 1 << e0 << QByteArray() << kSize << e1
                                                    << QByteArray() << false << honest << L{fromPart, from0}
                                                    << L{e0, {}} << false;
    QTest::newRow("date changed, If-Range ignored") << qint64(100000) << 1 << QByteArray() << d0 << kSize
                                                    << QByteArray() << d1 << false << honest << L{fromPart, from0}
                                                    << L{d0, {}} << false;
    // The ETag still matches, yet the whole file arrives. Appended to the 100000 bytes on disk it
    // would make 400000, so the job has to start writing at the beginning.
    QTest::newRow("200 to a ranged request") << qint64(100000) << 0 << e1 << QByteArray() << kSize << e1
                                             << QByteArray() << true << int(Answer::WholeFile) << L{fromPart} << L{e1}
                                             << false;
    // The same size proves nothing: the file may have changed on the server in between.
    QTest::newRow("no validator, same size, file changed")
        << qint64(100000) << 1 << QByteArray() << QByteArray() << kSize << QByteArray() << QByteArray() << true
        << honest << L{from0} << L{{}} << false;
    // A known digest makes up for the missing validator, because a wrong join would show in the
    // finished file. The job may therefore ask from byte 100000.
    QTest::newRow("no validator, same size, digest known")
        << qint64(100000) << 0 << QByteArray() << QByteArray() << kSize << QByteArray() << QByteArray() << true
        << honest << L{fromPart} << L{{}} << true;
    QTest::newRow("no validator, size changed") << qint64(100000) << 1 << QByteArray() << QByteArray() << kSize + 1
                                                << QByteArray() << QByteArray() << true << honest << L{from0} << L{{}}
                                                << false;
    // A stored size of 0 stands for a size that was never known.
    QTest::newRow("no validator, size never known") << qint64(100000) << 1 << QByteArray() << QByteArray() << qint64(0)
                                                    << QByteArray() << QByteArray() << true << honest << L{from0}
                                                    << L{{}} << false;
    // The part has its full size and the validator agrees, so the job must complete without a GET.
    QTest::newRow("part complete, same ETag: nothing asked") << kSize << 0 << e1 << QByteArray() << kSize << e1
                                                             << QByteArray() << true << honest << L{} << L{} << false;
    // The last byte is number 299999, so a range from 300000 cannot be satisfied and the server
    // answers 416. With the digest known, the job must complete on that answer and send no second
    // GET.
    QTest::newRow("part complete, no validator: 416 names its size")
        << kSize << 0 << QByteArray() << QByteArray() << kSize << QByteArray() << QByteArray() << true << honest
        << L{"bytes=300000-"} << L{{}} << true;
    // Here the 416 does not tell the file's size, and the job must still complete.
    QTest::newRow("part complete, no validator: 416 without Content-Range")
        << kSize << 0 << QByteArray() << QByteArray() << kSize << QByteArray() << QByteArray() << true
        << int(Answer::BareRangeError) << L{"bytes=300000-"} << L{{}} << true;
    // The part has the right size but belongs to the old version. The stale ETag in If-Range makes
    // the server send the whole file, so one GET is enough.
    QTest::newRow("part complete, file changed") << kSize << 1 << e0 << QByteArray() << kSize << e1 << QByteArray()
                                                 << true << honest << L{"bytes=300000-"} << L{e0} << false;
    // The sidecar agrees with the part (305000 bytes) and its ETag is current. Only the server's
    // size of 300000 shows that the part is too long.
    QTest::newRow("part longer than the file") << kSize + 5000 << 1 << e1 << QByteArray() << kSize + 5000 << e1
                                               << QByteArray() << true << honest << L{from0} << L{{}} << false;
}

void DownloadJobTest::delivery()
{
    QFETCH(qint64, partBytes);
    QFETCH(int, partSeed);
    QFETCH(QByteArray, storedEtag);
    QFETCH(QByteArray, storedDate);
    QFETCH(qint64, storedSize);
    QFETCH(QByteArray, serverEtag);
    QFETCH(QByteArray, serverDate);
    QFETCH(bool, honoursIfRange);
    QFETCH(int, answer);
    QFETCH(QList<QByteArray>, ranges);
    QFETCH(QList<QByteArray>, ifRanges);
    QFETCH(bool, orderDigest);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    host.etag = serverEtag;
    host.lastModified = serverDate;
    host.honoursIfRange = honoursIfRange;
    host.answers = {Answer(answer)};
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));
    const QString target = path(kFileName);
    if (partBytes > 0) {
        // Cut from 305000 bytes so that the overlong row has enough. With seed 0 the result has to
        // be a prefix of contentOf(kSize), or no resumed file could match the server's digest.
        QVERIFY(writeFile(target + ".part", contentOf(kSize + 5000, partSeed).left(partBytes)));
        QVERIFY(writeSidecar(target, url, storedSize, storedEtag, storedDate));
    }

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    if (orderDigest)
        job.setExpectedSha256(sha256Hex(host.content));
    // Attached before start(), so that nothing the job reports early is missed.
    const auto record = watch(job, _clock);
    job.start();
    // ended() covers failure as well as success, so a failed job gets to the comparisons below
    // instead of waiting for the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList());
    QCOMPARE(record->finished, QStringList{target});
    QCOMPARE(job.state(), DownloadJob::State::Completed);
    QCOMPARE(fileSha256Hex(target), sha256Hex(host.content));
    QCOMPARE(entries(), QStringList{kFileName});   // no .part, no sidecar
    QCOMPARE(host.ranges, ranges);
    QCOMPARE(host.ifRanges, ifRanges);
    // Targets are recorded only when the job moves to another name; here it keeps the one it was
    // given.
    QVERIFY(record->targets.isEmpty());
    QCOMPARE(job.targetPath(), target);
    // Bytes taken over from the part count as received: a job resumed at 100000 must still end at
    // 300000.
    QCOMPARE(job.lastProgress().receivedBytes, kSize);
    QCOMPARE(job.lastProgress().progress, 1.0);
}

void DownloadJobTest::foreignFiles_data()
{
    // Files there before the job: "NAME=N" holds N bytes of someone else's, "NAME=full" the server's
    // size, "NAME=same" the server's very bytes, "NAME=sidecar" a sidecar for another address,
    // "NAME=leftover" the same without its .part (what a run that failed before its first byte leaves),
    // which the job takes over. "NAME=held": a download of the same address under way in another
    // program (its .part, sidecar and lock), "NAME=orphaned": the same after that program died.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("headKnowsSize");
    QTest::addColumn<QString>("digest");         // where a SHA-256 of the file comes from: "order", "reply" or none
    QTest::addColumn<QString>("expected");       // the name the job ends with
    QTest::addColumn<bool>("shortcut");          // complete without a GET
    QTest::addColumn<QStringList>("passedOver"); // "digest NAME" / "locked NAME", as namePassedOver reports them

    const QString none;
    const QString order = QStringLiteral("order");
    const QString reply = QStringLiteral("reply");
    QTest::newRow("shorter file at the name") << QStringList{"setup.exe=1000"} << true << none << "setup (1).exe"
                                              << false << QStringList();
    QTest::newRow("longer file at the name") << QStringList{"setup.exe=301000"} << true << none << "setup (1).exe"
                                             << false << QStringList();
    // With no digest to check, equal size is enough for the job to accept the existing file as the
    // finished download, without a GET.
    QTest::newRow("same size at the name") << QStringList{"setup.exe=full"} << true << none << "setup.exe" << true
                                           << QStringList();
    // Without a size from the HEAD there is nothing to compare, so the file counts as foreign
    // although it happens to have the right length.
    QTest::newRow("same size, size unknown") << QStringList{"setup.exe=full"} << false << none << "setup (1).exe"
                                             << false << QStringList();
    QTest::newRow("same size, the order's digest differs") << QStringList{"setup.exe=full"} << true << order
                                                           << "setup (1).exe" << false
                                                           << QStringList{"digest setup.exe"};
    QTest::newRow("same size, the HEAD's digest differs") << QStringList{"setup.exe=full"} << true << reply
                                                          << "setup (1).exe" << false
                                                          << QStringList{"digest setup.exe"};
    QTest::newRow("same bytes, the order's digest agrees") << QStringList{"setup.exe=same"} << true << order
                                                           << "setup.exe" << true << QStringList();
    QTest::newRow("same bytes, the HEAD's digest agrees") << QStringList{"setup.exe=same"} << true << reply
                                                          << "setup.exe" << true << QStringList();
    // Numbers are tried in turn until a name is free.
    QTest::newRow("(1) taken too") << QStringList{"setup.exe=1000", "setup (1).exe=2000"} << true << none
                                   << "setup (2).exe" << false << QStringList();
    // The same-size shortcut also applies to the numbered names, not just to the first one.
    QTest::newRow("same size at (1)") << QStringList{"setup.exe=1000", "setup (1).exe=full"} << true << none
                                      << "setup (1).exe" << true << QStringList();
    // A .part with no sidecar cannot be tied to any address, so it is left alone.
    QTest::newRow(".part without sidecar") << QStringList{"setup.exe.part=1000"} << true << none << "setup (1).exe"
                                           << false << QStringList();
    QTest::newRow(".part of another address") << QStringList{"setup.exe.part=1000", "setup.exe=sidecar"} << true
                                              << none << "setup (1).exe" << false << QStringList();
    // With no .part beside it, the sidecar protects no bytes and the job may overwrite it.
    QTest::newRow("leftover sidecar of another address") << QStringList{"setup.exe=leftover"} << true << none
                                                         << "setup.exe" << false << QStringList();
    QTest::newRow("leftover sidecars at two names") << QStringList{"setup.exe=1000", "setup (1).exe=leftover"} << true
                                                    << none << "setup (1).exe" << false << QStringList();
    // The name is that of a sidecar but the content is not, so the file has to survive untouched.
    QTest::newRow("not a sidecar at the sidecar's name") << QStringList{"setup.exe.part.json=100"} << true << none
                                                         << "setup (1).exe" << false << QStringList();
    QTest::newRow("not a lock at the lock's name") << QStringList{"setup.exe.part.lock=100"} << true << none
                                                   << "setup (1).exe" << false << QStringList();
    // entries() does not list directories, so only "setup (1).exe" is expected in the folder
    // afterwards.
    QTest::newRow("directory at the name") << QStringList{"setup.exe=dir"} << true << none << "setup (1).exe" << false
                                           << QStringList();
    QTest::newRow("another program downloads the same") << QStringList{"setup.exe=held"} << true << none
                                                        << "setup (1).exe" << false
                                                        << QStringList{"locked setup.exe"};
    // The dead program's lock must not block the name for good: the job takes over the lock, the
    // sidecar and the .part.
    QTest::newRow("the other program died") << QStringList{"setup.exe=orphaned"} << true << none << "setup.exe"
                                            << false << QStringList();
}

void DownloadJobTest::foreignFiles()
{
    QFETCH(QStringList, files);
    QFETCH(bool, headKnowsSize);
    QFETCH(QString, digest);
    QFETCH(QString, expected);
    QFETCH(bool, shortcut);
    QFETCH(QStringList, passedOver);

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    // With -1 the HEAD gives no size; -2 is for the rows where it does.
    host.headSize = headKnowsSize ? -2 : -1;
    if (digest == QStringLiteral("reply"))
        host.reprDigest = reprDigestOf(host.content);
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));

    // A QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> holders;
    // Runs on every way out, including a failed check that returns early. It is declared after the
    // vector, so the holders get their chance to end before their QProcess objects are destroyed,
    // which would kill them.
    const auto closeHolders = qScopeGuard([&holders] {
        for (const auto &holder : holders) {
            holder->closeWriteChannel();
            holder->waitForFinished(10000);
        }
    });
    // These are left out of the "must not change" comparison below.
    QStringList takenOver;   // files the job may make its own
    for (const QString &file : files) {
        const QString name = file.section('=', 0, 0);
        // Everything after the first "=": "setup (1).exe=2000" gives the name "setup (1).exe" and
        // the size 2000.
        const QString what = file.section('=', 1);
        if (what == QStringLiteral("dir")) {
            QVERIFY(QDir(_dir->path()).mkdir(name));
        } else if (what == QStringLiteral("sidecar") || what == QStringLiteral("leftover")) {
            // The sidecar is written for the download's name but lands in NAME.part.json. Its
            // address is other.exe, so it cannot belong to this job.
            QVERIFY(writeSidecar(path(name), server.url(QStringLiteral("other.exe")), kSize));
            if (what == QStringLiteral("leftover"))
                takenOver << name + QStringLiteral(".part.json");
        } else if (what == QStringLiteral("held") || what == QStringLiteral("orphaned")) {
            QVERIFY(writeFile(path(name) + QStringLiteral(".part"), host.content.left(1000)));
            QVERIFY(writeSidecar(path(name), url, kSize, host.etag));
            auto &holder = holders.emplace_back(std::make_unique<QProcess>());
            holder->start(QCoreApplication::applicationDirPath() + QStringLiteral("/lock_holder"), {path(name)});
            // The lock has to be held before the job starts, or the job could take the name first.
            QTRY_VERIFY_WITH_TIMEOUT(holder->canReadLine(), 10000);
            QCOMPARE(holder->readLine(), QByteArray("locked\n"));
            if (what == QStringLiteral("orphaned")) {
                holder->kill();   // a crash: the lock stays behind
                QVERIFY(holder->waitForFinished(10000));
                takenOver << name + QStringLiteral(".part") << name + QStringLiteral(".part.json")
                          << name + QStringLiteral(".part.lock");
            }
        } else {
            // Seed 0 gives the server's bytes, seed 2 different ones of the same length. A word
            // that no branch knows would turn into 0 and make an empty file.
            const qint64 size = what == QStringLiteral("full") || what == QStringLiteral("same") ? kSize : what.toLongLong();
            QVERIFY(writeFile(path(name), contentOf(size, what == QStringLiteral("same") ? 0 : 2)));
        }
    }
    // Taken once everything is in place, so it includes the .part, sidecar and lock of a running
    // holder.
    QHash<QString, QByteArray> before;   // every foreign file and its digest
    for (const QString &name : entries())
        before.insert(name, fileSha256Hex(path(name)));
    for (const QString &name : std::as_const(takenOver)) {
        // Makes sure the setup worked, for instance that the killed holder really left its lock
        // behind.
        QVERIFY2(before.contains(name), qPrintable(name));
        before.remove(name);
    }

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    if (digest == QStringLiteral("order"))
        job.setExpectedSha256(sha256Hex(host.content));
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->failures, QStringList());
    QCOMPARE(record->finished, QStringList{path(expected)});
    QCOMPARE(job.targetPath(), path(expected));
    // Only the final name is announced: with "(1)" taken as well, the list holds "setup (2).exe"
    // and not the names tried before it.
    QCOMPARE(record->targets, expected == kFileName ? QStringList() : QStringList{path(expected)});
    QStringList passedOverPaths;
    // Splits at the first space only, because the name may contain spaces itself.
    for (const QString &entry : std::as_const(passedOver))
        passedOverPaths << entry.section(' ', 0, 0) + ' ' + path(entry.section(' ', 1));
    QCOMPARE(record->passedOver, passedOverPaths);
    // A file accepted through the shortcut is in this list too, so it must not have been rewritten
    // either.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(fileSha256Hex(path(it.key())), it.value());
    QCOMPARE(host.ranges.size(), shortcut ? 0 : 1);
    // A file accepted by size alone holds seed 2 bytes and would not match the server's, so its
    // content is compared only where a digest was given.
    if (!shortcut || !digest.isEmpty())
        QCOMPARE(fileSha256Hex(path(expected)), sha256Hex(host.content));
    // After a shortcut the expected name is already among the foreign files, hence the removal of
    // duplicates. Anything else in the folder, such as a leftover lock, fails the comparison.
    QStringList after = QStringList(before.keys()) << expected;
    after.removeDuplicates();
    after.sort();
    QCOMPARE(entries(), after);
}

void DownloadJobTest::nameTakenBeforeRename()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    // Ten chunks 20 ms apart take about 200 ms, which leaves time to put a file at the final name
    // while the download is running.
    host.chunkSize = 30 * 1000;
    host.chunkInterval = 20ms;
    host.serveOn(server);
    const QByteArray foreign = contentOf(5000, 3);

    DownloadJob job(server.url(QStringLiteral("setup.exe")), _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    // The foreign file must appear after the job has begun under the plain name and before it has
    // finished.
    QTRY_VERIFY(!record->reports.isEmpty());
    QVERIFY(!QFileInfo::exists(path(kFileName)));   // nothing at the final name until it is complete
    QVERIFY(writeFile(path(kFileName), foreign));
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);

    QCOMPARE(record->finished, QStringList{path("setup (1).exe")});
    // The change of name is announced even though it happens only at the end.
    QCOMPARE(record->targets, QStringList{path("setup (1).exe")});
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(foreign));
    QCOMPARE(fileSha256Hex(path("setup (1).exe")), sha256Hex(host.content));
    QCOMPARE(entries(), (QStringList{"setup (1).exe", "setup.exe"}));
}

// The HEAD gives no size, but the sidecar kept it: a .part longer than that is no prefix of the file
// (resuming at its end would ask for bytes past the file) and is fetched afresh.
void DownloadJobTest::longerPartStartsOver()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    // Leaves the sidecar's 300000 as the only size to hold against the 305000 bytes on disk.
    host.headSize = -1;
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));
    const QString target = path(kFileName);
    QVERIFY(writeFile(target + ".part", contentOf(kSize + 5000, 1)));
    // The stored ETag is the server's current one, so the validator gives no reason to start over;
    // the length alone has to.
    QVERIFY(writeSidecar(target, url, kSize, host.etag));

    DownloadJob job(url, _dir->path(), kFileName, fastTiming());
    const auto record = watch(job, _clock);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(record->ended(), 10000);
    QCOMPARE(record->finished, QStringList{target});
    QCOMPARE(host.ranges, QList<QByteArray>{"bytes=0-"});
    QCOMPARE(fileSha256Hex(target), sha256Hex(host.content));
    QCOMPARE(entries(), QStringList{kFileName});
}

// Both jobs run in this one process, so the guard on a name must also work between two jobs of the
// same program.
void DownloadJobTest::twoJobsOneAddress()
{
    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    // Spread over about 100 ms, so that the two downloads overlap.
    host.chunkSize = 30 * 1000;
    host.chunkInterval = 10ms;
    host.serveOn(server);
    const QString url = server.url(QStringLiteral("setup.exe"));

    DownloadJob first(url, _dir->path(), kFileName, fastTiming());
    DownloadJob second(url, _dir->path(), kFileName, fastTiming());
    const auto firstRecord = watch(first, _clock);
    const auto secondRecord = watch(second, _clock);
    first.start();
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(firstRecord->ended() && secondRecord->ended(), 10000);

    // One .part never has two writers: whichever job chooses second takes the next name.
    QStringList finished = firstRecord->finished + secondRecord->finished;
    // Which job gets the plain name is not fixed. Sorted, "setup (1).exe" comes first because a
    // space sorts before a dot.
    finished.sort();
    QCOMPARE(finished, (QStringList{path("setup (1).exe"), path(kFileName)}));
    QCOMPARE(entries(), (QStringList{"setup (1).exe", "setup.exe"}));
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(host.content));
    QCOMPARE(fileSha256Hex(path("setup (1).exe")), sha256Hex(host.content));
}

// Three runs of the tool go on at once, so the slow failing one waits while the other two are
// checked. Standard output is compared line by line: skip first, then progress, stall-max and
// complete.
void DownloadJobTest::fetchTool()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/torvane-fetch");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    FakeHttpServer server;
    FileHost host;
    host.content = contentOf(kSize);
    host.chunkSize = 30 * 1000;
    host.chunkInterval = 50ms;
    host.reprDigest = reprDigestOf(host.content);
    host.serveOn(server);
    // Someone else's file of the same size at the name, which the digest tells apart: the tool says
    // why it passed the name over and names the path it actually used.
    const QByteArray foreign = contentOf(kSize, 4);
    QVERIFY(writeFile(path(kFileName), foreign));

    QProcess success;
    // Setting a process environment replaces the whole of it, so the variable is added to a copy
    // of the current one.
    QProcessEnvironment probing = QProcessEnvironment::systemEnvironment();
    probing.insert(QStringLiteral("TORVANE_FETCH_STALL_PROBE"), QStringLiteral("1"));
    success.setProcessEnvironment(probing);
    success.start(program, {server.url("setup.exe"), _dir->path(), kFileName});
    // Every run fails and is retried after 2, 4, 6, 8 and 10 s: the real waits.
    QProcess failure;
    failure.start(program, {QStringLiteral("http://127.0.0.1:%1/a.exe").arg(async_test::closedPort()), _dir->path(),
                            QStringLiteral("other.exe")});
    QProcess usage;
    usage.start(program, {server.url("setup.exe")});

    // The host lives in this process, so the wait keeps the event loop turning instead of blocking
    // in waitForFinished().
    QTRY_VERIFY_WITH_TIMEOUT(success.state() == QProcess::NotRunning, 10000);
    QCOMPARE(success.exitStatus(), QProcess::NormalExit);
    QCOMPARE(success.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(success.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // At least one line each for skip, progress, stall-max and complete; this also keeps the index
    // size() - 2 within range.
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
    QCOMPARE(lines.first(), QStringLiteral("skip digest ") + path(kFileName));
    QCOMPARE(lines.last(), QStringLiteral("complete ") + path("setup (1).exe"));
    QVERIFY2(QRegularExpression(QStringLiteral("^stall-max \\d+\\.\\d$")).match(lines[lines.size() - 2]).hasMatch(),
             qPrintable(lines[lines.size() - 2]));
    const QRegularExpression progress(QStringLiteral("^progress (\\d+) 300000 \\d+$"));
    // Leaves out the skip line at the start and the last two lines, so nothing but progress may
    // stand in between.
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QRegularExpressionMatch match = progress.match(lines[i]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        QVERIFY(match.captured(1).toLongLong() > 0);
    }
    QCOMPARE(fileSha256Hex(path("setup (1).exe")), sha256Hex(host.content));
    QCOMPARE(fileSha256Hex(path(kFileName)), sha256Hex(foreign));

    QTRY_VERIFY(usage.state() == QProcess::NotRunning);
    // Wrong arguments give 2, a failed download gives 1. The usage text goes to standard error,
    // which keeps standard output free for the lines compared above.
    QCOMPARE(usage.exitCode(), 2);
    QVERIFY(usage.readAllStandardOutput().isEmpty());
    QVERIFY(usage.readAllStandardError().startsWith("usage: torvane-fetch URL FOLDER FILENAME"));

    // The waits alone add up to 2 + 4 + 6 + 8 + 10 = 30 s, so the limit is twice that.
    QTRY_VERIFY_WITH_TIMEOUT(failure.state() == QProcess::NotRunning, 60000);
    QCOMPARE(failure.exitCode(), 1);
    const QStringList failed = QString::fromUtf8(failure.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The list is exact: five retries, no progress line, and one error that names the same number
    // of retries.
    QCOMPARE(failed, (QStringList{"retry 1", "retry 2", "retry 3", "retry 4", "retry 5",
                                  "error 下载失败：无法连接服务器（已重试5次）"}));
}

void DownloadJobTest::fetchToolOnAFullDisk_data()
{
    QTest::addColumn<bool>("sizeKnown");
    QTest::newRow("size known: refused before the first byte") << true;
    QTest::newRow("size unknown: stops when the disk is full") << false;
}

// A full disk is no network failure: one line, no retries, and what arrived stays for the next run.
void DownloadJobTest::fetchToolOnAFullDisk()
{
    QFETCH(bool, sizeKnown);
    const SmallDisk disk(kMiB);
    // Where the small disk cannot be mounted the test is skipped, not failed.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.problem()));
    FakeHttpServer server;
    FileHost host;
    // Three times the disk's size, so the file cannot fit however much room the file system needs
    // for itself.
    host.content = contentOf(3 * kMiB);
    // The size could reach the tool through the HEAD, the length of the reply or its
    // Content-Range; all three have to be silent.
    if (!sizeKnown) {
        host.headSize = -1;
        host.sendsLength = false;
        host.sendsContentRange = false;
    }
    host.serveOn(server);

    QProcess fetch;
    fetch.start(QCoreApplication::applicationDirPath() + QStringLiteral("/torvane-fetch"),
                {server.url("setup.exe"), disk.path(), kFileName});
    QTRY_VERIFY_WITH_TIMEOUT(fetch.state() == QProcess::NotRunning, 20000);
    QCOMPARE(fetch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fetch.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(fetch.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // Exit code 1 is also what a network failure gives, so this text is what tells a full disk
    // apart. Progress lines may come before it.
    QCOMPARE(lines.last(), QStringLiteral("error 磁盘空间不足，请清理磁盘后重新下载"));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^retry"))), QStringList{});
    // One GET in both rows: even with the size known, the request goes out before the download is
    // refused.
    QCOMPARE(host.ranges.size(), 1);
    const QStringList left = QDir(disk.path()).entryList(QDir::Files, QDir::Name);
    if (sizeKnown) {
        // Refused before any byte was stored, the run must leave neither a .part nor a sidecar.
        QCOMPARE(left, QStringList{});
    } else {
        // Both files are needed to resume later. The lock must be gone, or it would show up here.
        QCOMPARE(left, (QStringList{"setup.exe.part", "setup.exe.part.json"}));
        const QString part = disk.filePath(QStringLiteral("setup.exe.part"));
        QVERIFY(QFileInfo(part).size() > 0);
        // What was kept must be an exact prefix of the file, since a later run would append to it.
        QCOMPARE(fileSha256Hex(part), sha256Hex(host.content.left(QFileInfo(part).size())));
    }
}

// Provides the QCoreApplication that the event loop and applicationDirPath() need, without
// requiring a display.
QTEST_GUILESS_MAIN(DownloadJobTest)
#include "tst_download_job.moc"
