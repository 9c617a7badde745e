// After payment: the installer is fetched by itself into the right folder, and the download's
// dialogs and buttons do what they say.
#include "core/fake_http_server.h"
#include "home_fakes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;
using Button = MyHomePageState::DownloadButton;

namespace {

QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char((i * 31 + i / 7) & 0xff));
    return bytes;
}

QByteArray paidOrder(const QString &downloadPath)
{
    const QJsonObject data{{"orderId", "TV9"},          {"payUrl", "http://pay.example/TV9"}, {"payStatus", 1},
                           {"softPrice", "27.00"},      {"couponSoftPrice", "17.00"},         {"video_url", "http://v.example/t"},
                           {"download_url", downloadPath}};
    return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// A shop whose orders are already paid, serving the installer with sizes and ranges.
class PaidShop
{
public:
    explicit PaidShop(const QString &installerPath = "/files/setup.exe") : bytes(installerBytes())
    {
        server.setHandler([this, installerPath](const RecordedRequest &request) {
            const QByteArray target = request.target;
            if (target.startsWith("/api/software.php"))
                return CannedReply::json(R"({"code":0,"data":[{"id":1,"name":"标准版","price":"27.00"}]})");
            if (target.contains("action=create"))
                return CannedReply::json(paidOrder(server.url(installerPath.mid(1))));
            if (target.contains("action=list"))
                return CannedReply::json(R"({"code":0,"data":[]})");
            if (target.startsWith("/files/") || target.startsWith("/download/"))
                return file(request);
            return CannedReply::json("{}", 404);
        });
    }

    CannedReply file(const RecordedRequest &request)
    {
        if (failFiles)
            return CannedReply::json("{}", 500);
        CannedReply reply;
        reply.headers = {{"Content-Type", "application/octet-stream"}};
        if (request.method == "HEAD") {
            reply.body = bytes;   // the server sends only its size
            return reply;
        }
        const QByteArray range = request.header("Range");
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        reply.delay = getDelay;
        if (from > 0) {
            reply.status = 206;
            reply.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(bytes.size() - 1).arg(bytes.size()).toUtf8()});
        }
        reply.body = bytes.mid(from);
        return reply;
    }

    int count(const QByteArray &what) const
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(),
                                 [&](const RecordedRequest &r) { return r.target.contains(what) && r.method == "GET"; }));
    }

    FakeHttpServer server;
    QByteArray bytes;
    bool failFiles = false;
    std::chrono::milliseconds getDelay{0};
};

HomeTiming quick()
{
    HomeTiming timing;
    timing.orderDecisionDelay = 10ms;
    timing.paymentPollPeriod = 20ms;
    timing.progressDuration = 10ms;
    // Long enough that a small local download is surely done before it, even on a loaded machine.
    timing.downloadingTipDelay = 800ms;
    timing.deleteRetryWait = 10ms;
    timing.download.retryWaits = {5ms, 5ms, 5ms, 5ms, 5ms};
    return timing;
}

QByteArray sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Page
{
    Page(PaidShop &shop, bool savedFolder)
    {
        platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
        if (savedFolder) {
            QDir(platform.folder.path()).mkpath("Chosen");
            chosen = platform.folder.filePath("Chosen");
            QFile saved(QDir(platform.documents).filePath("download_dir.txt"));
            saved.open(QIODevice::WriteOnly);
            saved.write(chosen.toUtf8());
        }
        Settings settings = offlineSettings();
        settings.shopBaseUrl = shop.server.url();
        state = std::make_unique<MyHomePageState>(view, platform, settings, quick());
        state->initState();
    }

    void buy()
    {
        QTRY_VERIFY(!state->versions().isEmpty());
        state->phoneController().setText("13800138000");
        state->_activate();
        QTRY_COMPARE(state->phase(), Phase::PaySuccess);
    }

    FakeHomeView view;
    FakePlatform platform;
    QString chosen;
    std::unique_ptr<MyHomePageState> state;
};

} // namespace

class HomeDeliveryTest : public QObject
{
    Q_OBJECT
private slots:
    void paidOrderDownloadsByItself();
    void defaultFolderWhenNoneSaved();
    void noNameMeansNoDownload();
    void completeFileIsNotFetchedAgain();
    void failureThenRedownloadStartsOver();
    void lockedFileEndsInLockedMessage();
    void returnDuringDownloadAsks();
    void closingDuringDownloadAsks();
};

void HomeDeliveryTest::paidOrderDownloadsByItself()
{
    PaidShop shop;
    Page page(shop, true);
    page.buy();
    const QString target = QDir(page.chosen).filePath("setup.exe");
    QTRY_COMPARE(QDir::fromNativeSeparators(page.state->downloadPath()), target);
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QCOMPARE(sha(fileBytes(target)), sha(shop.bytes));
    QCOMPARE(page.state->downloadButton(), Button::Completed);
    QCOMPARE(page.state->downloadProgress(), 1.0);
    QVERIFY(!page.view.dialogs.contains("tip"));   // done within the tip's second

    page.view.dialogAction();   // "打开文件夹"
    QCOMPARE(page.view.openedFolders, QStringList{QFileInfo(target).absolutePath()});
}

void HomeDeliveryTest::defaultFolderWhenNoneSaved()
{
    PaidShop shop;
    Page page(shop, false);
    page.buy();
    const QString folder = page.platform.folder.filePath("Downloads");
    QTRY_COMPARE(QDir::fromNativeSeparators(page.state->downloadPath()), QDir(folder).filePath("setup.exe"));
    QVERIFY(QFileInfo(folder).isDir());   // made when missing
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QCOMPARE(page.platform.downloadFolderLookups, 1);
}

void HomeDeliveryTest::noNameMeansNoDownload()
{
    PaidShop shop("/download/5");
    Page page(shop, true);
    page.buy();
    QTest::qWait(150);
    QVERIFY(page.state->downloadPath().isEmpty());
    QVERIFY(!page.state->isDownloading());
    QCOMPARE(shop.count("/download/5"), 0);
    QCOMPARE(page.state->downloadButton(), Button::Start);
}

void HomeDeliveryTest::completeFileIsNotFetchedAgain()
{
    PaidShop shop;
    Page page(shop, true);
    QFile existing(QDir(page.chosen).filePath("setup.exe"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write(shop.bytes);
    existing.close();

    page.buy();
    QTRY_VERIFY(!page.state->downloadPath().isEmpty());
    QTest::qWait(100);
    QCOMPARE(shop.count("/files/setup.exe"), 0);
    QCOMPARE(page.state->downloadButton(), Button::Start);

    page.state->pressDownloadButton();   // "立即下载"
    QTRY_COMPARE(page.view.dialogs, QStringList{"already downloaded"});
    QCOMPARE(shop.count("/files/setup.exe"), 0);
}

void HomeDeliveryTest::failureThenRedownloadStartsOver()
{
    PaidShop shop;
    shop.failFiles = true;
    Page page(shop, true);
    const QString target = QDir(page.chosen).filePath("setup.exe");
    QFile partial(target);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write("not the installer at all");
    partial.close();

    page.buy();
    QTRY_VERIFY_WITH_TIMEOUT(!page.view.dialogs.filter("error: ").isEmpty(), 5000);
    QVERIFY(!page.state->isDownloading());
    QCOMPARE(shop.count("/files/setup.exe"), 6);

    // "重新下载" deletes what is on disk and fetches the whole file from byte 0.
    shop.failFiles = false;
    page.view.dialogs.clear();
    QTest::ignoreMessage(QtDebugMsg, QString("已删除损坏的文件: " + QDir::toNativeSeparators(target)).toUtf8().constData());
    page.view.dialogAction();
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QCOMPARE(sha(fileBytes(target)), sha(shop.bytes));
}

void HomeDeliveryTest::lockedFileEndsInLockedMessage()
{
    PaidShop shop;
    shop.failFiles = true;
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY_WITH_TIMEOUT(!page.view.dialogs.filter("error: ").isEmpty(), 5000);

    // Something holds the path so that it cannot be removed (a folder with content stands in for a lock).
    const QString target = QDir(page.chosen).filePath("setup.exe");
    QFile::remove(target);
    QVERIFY(QDir().mkpath(target + "/held"));
    page.view.dialogs.clear();
    for (int attempt = 1; attempt <= 3; ++attempt)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QString("^删除文件失败 \\(%1/3\\): ").arg(attempt)));
    page.view.dialogAction();
    QTRY_COMPARE(page.view.dialogs, QStringList{"error: 文件被占用，无法删除。请关闭可能占用该文件的程序后重试"});
}

void HomeDeliveryTest::returnDuringDownloadAsks()
{
    PaidShop shop;
    shop.getDelay = 1500ms;   // the installer takes its time
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY(page.state->isDownloading());
    QCOMPARE(page.state->downloadButton(), Button::Pause);

    page.view.leaveAnswer = false;
    page.state->_handleReturnToMain();
    QCOMPARE(page.view.dialogs.value(0), QString("leave?"));
    QVERIFY(page.state->isDownloading());
    QCOMPARE(page.state->phase(), Phase::PaySuccess);
    QTRY_VERIFY(page.view.dialogs.contains("tip"));

    page.view.leaveAnswer = true;
    page.state->_handleReturnToMain();
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(!page.state->isDownloading());
    QVERIFY(page.state->downloadPath().isEmpty());
    QVERIFY(page.state->isActivateEnabled());
}

void HomeDeliveryTest::closingDuringDownloadAsks()
{
    PaidShop shop;
    shop.getDelay = 400ms;
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY(page.state->isDownloading());

    page.view.leaveAnswer = false;
    page.view.closeHandler();
    QCOMPARE(page.view.dialogs.value(0), QString("leave?"));
    QCOMPARE(page.view.destroyed, 0);
    QVERIFY(!page.state->isPaused());

    // "是": the partial file stays for the next run to resume, and the window goes.
    page.view.leaveAnswer = true;
    page.view.closeHandler();
    QVERIFY(page.state->isPaused());
    QCOMPARE(page.view.destroyed, 1);
}

QTEST_GUILESS_MAIN(HomeDeliveryTest)
#include "tst_home_delivery.moc"
