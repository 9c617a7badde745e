// The rule both installer downloads share for "already downloaded": the order's digest when it names
// one, the server's size only when it does not; and the check keeps the window answering.
#include "core/async_test_support.h"
#include "core/download_fixture.h"
#include "core/fake_http_server.h"
#include "pages/home/installer_download.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using download_fixture::contentOf;
using download_fixture::sha256Hex;

namespace {

constexpr qint64 kSize = 300000;

// Serves the installer's size to HEAD requests and counts them.
struct SizeServer
{
    SizeServer()
    {
        server.setHandler([this](const RecordedRequest &) {
            if (!sendsSize) {
                CannedReply reply = CannedReply::withContentType("application/octet-stream", {});
                reply.sendsLength = false;
                return reply;
            }
            CannedReply reply = CannedReply::withContentType("application/octet-stream", {});
            reply.contentLength = kSize;
            return reply;
        });
    }
    int heads() const
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [](const RecordedRequest &r) { return r.method == "HEAD"; }));
    }

    FakeHttpServer server;
    bool sendsSize = true;
};

} // namespace

class InstallerDownloadTest : public QObject
{
    Q_OBJECT
private slots:
    void alreadyDownloaded_data();
    void alreadyDownloaded();
    void hashingKeepsTheWindowAnswering();
    void stopEndsAHashing();
};

void InstallerDownloadTest::alreadyDownloaded_data()
{
    const QByteArray installer = contentOf(kSize);
    QByteArray oneByteOff = installer;
    oneByteOff[kSize / 2] = char(oneByteOff[kSize / 2] ^ 1);

    QTest::addColumn<QByteArray>("onDisk");      // null: no file
    QTest::addColumn<QString>("digest");         // as the order names it
    QTest::addColumn<bool>("serverSendsSize");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<int>("heads");

    const QString digest = QString::fromLatin1(sha256Hex(installer));
    QTest::newRow("digest matches") << installer << digest << true << true << 0;
    QTest::newRow("digest in capitals matches") << installer << digest.toUpper() << true << true << 0;
    // The size the server sends would say complete; the bytes say otherwise.
    QTest::newRow("digest, same size, other bytes") << oneByteOff << digest << true << false << 0;
    QTest::newRow("digest, shorter file") << installer.left(kSize - 1) << digest << true << false << 0;
    QTest::newRow("digest, no file") << QByteArray() << digest << true << false << 0;
    QTest::newRow("no digest, same size") << oneByteOff << QString() << true << true << 1;
    QTest::newRow("no digest, other size") << installer.left(kSize - 1) << QString() << true << false << 1;
    QTest::newRow("no digest, no size from the server") << installer << QString() << false << false << 1;
    QTest::newRow("no digest, no file") << QByteArray() << QString() << true << false << 0;
    // The job ignores a digest in another form, so this check does not lean on it either.
    QTest::newRow("digest in another form: the size rule") << oneByteOff << digest.left(63) << true << true << 1;
}

void InstallerDownloadTest::alreadyDownloaded()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, digest);
    QFETCH(bool, serverSendsSize);
    QFETCH(bool, downloaded);
    QFETCH(int, heads);

    SizeServer size;
    size.sendsSize = serverSendsSize;
    QTemporaryDir folder;
    const QString path = QDir::toNativeSeparators(QDir(folder.path()).filePath("setup.exe"));
    if (!onDisk.isNull())
        QVERIFY(download_fixture::writeFile(path, onDisk));
    InstallerDownload installer(download_fixture::fastTiming());

    const auto answer = async_test::complete(installer.isDownloaded(path, size.server.url("files/setup.exe"), digest));
    QVERIFY(answer);
    QCOMPARE(*answer, downloaded);
    QCOMPARE(size.heads(), heads);
    if (!onDisk.isNull())
        QCOMPARE(download_fixture::fileSha256Hex(path), sha256Hex(onDisk));   // only read
}

void InstallerDownloadTest::hashingKeepsTheWindowAnswering()
{
    const QByteArray bytes = contentOf(8 * download_fixture::kMiB);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("big.exe");
    QVERIFY(download_fixture::writeFile(path, bytes));
    InstallerDownload installer(download_fixture::fastTiming());
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(0);

    const auto answer = async_test::start(installer.isDownloaded(path, QString(), QString::fromLatin1(sha256Hex(bytes))));
    // Hashed at once, the answer would be there before the event loop ran even once.
    QVERIFY(!answer->has_value());
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 20000);
    QCOMPARE(answer->value(), true);
    QVERIFY2(turns >= 8, qPrintable(QString::number(turns)));
}

void InstallerDownloadTest::stopEndsAHashing()
{
    const QByteArray bytes = contentOf(8 * download_fixture::kMiB);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("big.exe");
    QVERIFY(download_fixture::writeFile(path, bytes));
    auto installer = std::make_unique<InstallerDownload>(download_fixture::fastTiming());

    const auto answer = async_test::start(installer->isDownloaded(path, QString(), QString::fromLatin1(sha256Hex(bytes))));
    QVERIFY(!answer->has_value());
    // Gone with the flow that owned it: the check ends there and then, and says no.
    installer.reset();
    QVERIFY(answer->has_value());
    QCOMPARE(answer->value(), false);
}

QTEST_GUILESS_MAIN(InstallerDownloadTest)
#include "tst_installer_download.moc"
