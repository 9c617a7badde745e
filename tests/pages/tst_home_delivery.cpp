// After payment: the installer is fetched by itself into the right folder, and the download's
// dialogs and buttons do what they say.
#include "core/fake_http_server.h"
#include "home_fakes.h"
#include "pages/home/order_lookup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <deque>

using namespace std::chrono_literals;
using Phase = MyHomePageState::Phase;
using Button = Delivery::Button;

namespace {

// The bytes follow from the index alone, so each call gives the same content and a test can
// compare hashes. The i / 7 term makes neighbouring 256-byte blocks differ: the pattern repeats
// only after 1792 bytes, so a piece written at the wrong offset shows up in the hash. For i = 7
// the byte is 217 + 1 = 218; for i = 14 it is 436 & 0xff = 180.
QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char((i * 31 + i / 7) & 0xff));
    return bytes;
}

// Gives the raw 32 bytes, not hex. PaidShop::digest holds this form, and paidOrder() turns it into
// hex for the order.
QByteArray sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing with
// known content therefore fails for a missing file too.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file or replaces its content; the folder must exist already. QVERIFY returns from
// this helper only, so after a failure the calling test is marked as failed but still runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A shop whose orders are already paid, serving the installers with sizes and ranges.
class PaidShop
{
public:
    // The handler keeps a pointer to this object, so a shop must stay where it was built and not
    // be copied or moved. It reads the public fields anew for each request, which lets a test
    // change failGets, getDelay or digest after the page has been created.
    explicit PaidShop(QStringList installerPaths = {"/files/setup.exe"}) : bytes(installerBytes()), paths(installerPaths)
    {
        // The first matching test wins. Orders are recognised by the action in the query, files by
        // the start of the path, and whatever is left gets a 404.
        server.setHandler([this](const RecordedRequest &request) {
            const QByteArray target = request.target;
            if (target.startsWith("/api/software.php"))
                return CannedReply::json(R"({"code":0,"data":[{"id":1,"name":"标准版","price":"27.00"}]})");
            if (target.contains("action=create"))
                return CannedReply::json(paidOrder());
            if (target.contains("action=list"))
                return CannedReply::json(R"({"code":0,"data":[]})");
            if (target.startsWith("/files/") || target.startsWith("/download/"))
                return file(request);
            return CannedReply::json("{}", 404);
        });
    }

    // The order is reported as paid in the very reply that creates it, so a test needs no separate
    // payment step.
    QByteArray paidOrder()
    {
        // Each order uses up one path until a single one is left, and that one then serves all
        // later orders. With setup.exe and other.exe, the first order gets setup.exe, the second
        // and third get other.exe. The list must never be empty, because first() needs an element.
        const QString path = paths.size() > 1 ? paths.takeFirst() : paths.first();
        QJsonObject data{{"orderId", "TV9"},
                         {"payUrl", "http://pay.example/TV9"},
                         {"payStatus", 1},
                         {"softPrice", "27.00"},
                         {"couponSoftPrice", "17.00"},
                         {"video_url", "http://v.example/t"},
                         {"download_url", server.url(path.mid(1))}};
        // Without a digest the key is left out altogether instead of being sent empty; the page
        // then has only the server's size to check a file by.
        if (!digest.isEmpty())
            data.insert("download_sha256", QString::fromLatin1(digest.toHex()));
        return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
    }

    // HEAD requests neither use up failGets nor wait for getDelay, so the look-ups before a
    // download behave the same in slow and failing runs.
    CannedReply file(const RecordedRequest &request)
    {
        // Counts down once per failed GET and then serves normally: failGets = 1 means one error
        // followed by the file.
        if (request.method == "GET" && failGets > 0) {
            --failGets;
            return CannedReply::json("{}", 500);
        }
        CannedReply reply;
        reply.headers = {{"Content-Type", "application/octet-stream"}, {"ETag", "\"v1\""}};
        if (request.method == "HEAD") {
            reply.body = bytes;   // the server sends only its size
            return reply;
        }
        const QByteArray range = request.header("Range");
        // Only the start of the range is read; the answer runs to the end of the file whatever end
        // was asked for. For "bytes=4096-" the dash is at index 10, so mid(6, 4) gives 4096. With
        // no Range header the start is 0.
        const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
        reply.delay = getDelay;
        // A start of 0 is answered as a whole file, without 206 or Content-Range, even when a
        // Range header was sent.
        if (from > 0) {
            reply.status = 206;
            // The last position is inclusive, hence size - 1: resuming 300000 bytes at 4096 gives
            // "bytes 4096-299999/300000".
            reply.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(bytes.size() - 1).arg(bytes.size()).toUtf8()});
        }
        reply.body = bytes.mid(from);
        reply.chunkSize = chunkSize;
        reply.chunkInterval = chunkInterval;
        return reply;
    }

    // Matches any part of the target, so a query string does not matter. GET and HEAD are counted
    // apart, which lets a test tell a size look-up from a real download.
    int count(const QByteArray &what, const QByteArray &method = "GET") const
    {
        return int(std::count_if(server.requests().begin(), server.requests().end(), [&](const RecordedRequest &r) {
            return r.target.contains(what) && r.method == method;
        }));
    }

    FakeHttpServer server;
    QByteArray bytes;
    QStringList paths;
    // Raw SHA-256 as sha() returns it; empty means that the order names none. It has to be set
    // before buy(), since it travels in the order.
    QByteArray digest;
    // How many of the next installer GETs are answered with status 500.
    int failGets = 0;
    // Holds back successful GETs only. Tests use it to keep a download running while they press
    // buttons.
    std::chrono::milliseconds getDelay{0};
    qint64 chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
};

// Shortens the waits so that the tests run in real time without long pauses.
HomeTiming quick()
{
    HomeTiming timing;
    timing.order.pollPeriod = 20ms;
    // Long enough that a small local download is surely done before it, even on a loaded machine.
    timing.delivery.downloadingTipDelay = 800ms;
    // Five waits leave room for five retries after the first try, so a test that wants the
    // download to give up sets failGets to 6.
    timing.delivery.download.retryWaits = {5ms, 5ms, 5ms, 5ms, 5ms};
    return timing;
}

// One page with its own fake view and platform. The state holds on to both, so it is declared last
// and destroyed first. A test declares its PaidShop before the Page, so the server outlives the
// page that talks to it.
struct Page
{
    // With savedFolder the page starts as if the user had picked "Chosen" in an earlier run.
    // Without it, chosen stays empty and the page has to find a default folder.
    Page(PaidShop &shop, bool savedFolder, HomeTiming timing = quick())
    {
        platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
        if (savedFolder) {
            QDir(platform.folder.path()).mkpath("Chosen");
            chosen = platform.folder.filePath("Chosen");
            // The file is written before the page is created, so the saved folder is there
            // whenever the page looks for it.
            writeFile(QDir(platform.documents).filePath("download_dir.txt"), chosen.toUtf8());
        }
        Settings settings = offlineSettings();
        // The offline settings are kept except for the shop's address, which now points to the
        // local fake server.
        settings.shopBaseUrl = shop.server.url();
        state = std::make_unique<MyHomePageState>(view, platform, settings, timing);
        state->initState();
    }

    // Brings the page from the selection to a paid order. The catalogue has to arrive first, so
    // that there is a version to buy. On return the Delivery exists, but its download may not have
    // started yet, which is why the tests wait with QTRY. A failed check here leaves buy() only,
    // not the test.
    void buy()
    {
        QTRY_VERIFY(!state->versions().isEmpty());
        state->phoneController().setText("13800138000");
        state->activate();
        QTRY_COMPARE(state->phase(), Phase::PaySuccess);
        QVERIFY(state->delivery());
    }
    // Valid only between buy() and a return to the main page; in the selection phase the state has
    // no Delivery and the pointer is null.
    Delivery &delivery() { return *state->delivery(); }
    // Turns native separators into "/", the form QDir::filePath() gives, so that paths can be
    // compared as text on Windows too.
    QString path() { return QDir::fromNativeSeparators(delivery().downloadPath()); }

    FakeHomeView view;
    FakePlatform platform;
    QString chosen;
    std::unique_ptr<MyHomePageState> state;
};

} // namespace

// The slots share no fields: each builds its own fakes, so they can run alone or in any order. A
// slot with a partner ending in _data runs once per row of that table.
class HomeDeliveryTest : public QObject
{
    Q_OBJECT
private slots:
    void paidOrderDownloadsByItself();
    void twoPurchasesInOneRun();
    void noNameMeansNoDownload();
    void completeFileIsNotFetchedAgain_data();
    void completeFileIsNotFetchedAgain();
    void sameSizeIsNotEnoughWithADigest();
    void foreignFileIsLeftAlone();
    void checksumMismatchFails();
    void retryIsShownThenCompletes();
    void changeRefusedWhileRunning();
    void pickersStartWhereTheFilesAre_data();
    void pickersStartWhereTheFilesAre();
    void returnDuringDownloadAsks();
    void closingDuringDownloadAsks();
    void downloadingNoteOncePerPurchase();
    void noDownloadingNoteOverAPause();
    void tutorialLink_data();
    void tutorialLink();
};

// No button is pressed between buy() and the finished file: the paid order alone has to start the
// download.
void HomeDeliveryTest::paidOrderDownloadsByItself()
{
    PaidShop shop;
    Page page(shop, true);
    page.buy();
    const QString target = QDir(page.chosen).filePath("setup.exe");
    QTRY_COMPARE(page.path(), target);
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    // Hashes are compared instead of the contents, which keeps the output readable when 300000
    // bytes differ.
    QCOMPARE(sha(fileBytes(target)), sha(shop.bytes));
    QCOMPARE(page.delivery().downloadButton(), Button::Completed);
    QCOMPARE(page.delivery().downloadProgress(), 1.0);
    QCOMPARE(page.delivery().downloadedBytes(), qint64(shop.bytes.size()));
    QVERIFY(!page.view.dialogs.contains("tip"));   // done within the tip's second

    page.view.dialogAction();   // "打开文件夹"
    // Comparing the whole list also proves that the folder was opened just once.
    QCOMPARE(page.view.openedFolders, QStringList{QFileInfo(target).absolutePath()});
}

void HomeDeliveryTest::twoPurchasesInOneRun()
{
    // Two paths, so the second purchase gets a file name of its own and cannot be mistaken for the
    // first one's file.
    PaidShop shop({"/files/setup.exe", "/files/other.exe"});
    Page page(shop, false);
    const QString folder = page.platform.folder.filePath("Downloads");
    page.buy();
    QTRY_COMPARE(page.path(), QDir(folder).filePath("setup.exe"));
    QVERIFY(QFileInfo(folder).isDir());   // made when missing
    QTRY_VERIFY(page.view.dialogs.contains("completed"));

    // "返回主页", then another purchase: the same default folder, never the working folder.
    page.state->returnToMain();
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(!page.state->delivery());
    // The first purchase left "completed" in the list; without clearing it the wait below would
    // succeed before the second download is done.
    page.view.dialogs.clear();
    page.buy();
    QTRY_COMPARE(page.path(), QDir(folder).filePath("other.exe"));
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QCOMPARE(sha(fileBytes(QDir(folder).filePath("other.exe"))), sha(shop.bytes));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("other.exe")));
    // Two purchases but one look-up: the folder found for the first is used again for the second.
    QCOMPARE(page.platform.downloadFolderLookups, 1);
}

void HomeDeliveryTest::noNameMeansNoDownload()
{
    PaidShop shop({"/download/5"});
    Page page(shop, true);
    page.buy();
    // Neither the address nor the server's answer to the name look-up names the installer.
    QTRY_COMPARE(shop.count("/download/5", "HEAD"), 1);
    // There is no event to wait for when nothing should happen, so the event loop gets some time
    // in which a wrong GET could still turn up.
    letPass(20ms);
    QVERIFY(page.delivery().downloadPath().isEmpty());
    QVERIFY(!page.delivery().isDownloading());
    QCOMPARE(shop.count("/download/5"), 0);
    QCOMPARE(page.delivery().downloadButton(), Button::Start);
}

// The number of HEAD requests shows which check was used: the size has to be asked for, while a
// digest can be compared with the file on disk without the server.
void HomeDeliveryTest::completeFileIsNotFetchedAgain_data()
{
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<int>("headsPerCheck");
    QTest::newRow("no digest: the server's size") << false << 1;
    QTest::newRow("the order's digest: the bytes alone") << true << 0;
}

// The file is checked twice, once after payment and once when the button is pressed. That makes 2
// * 1 = 2 HEAD requests without a digest and 2 * 0 = 0 with one, and no GET in either case.
void HomeDeliveryTest::completeFileIsNotFetchedAgain()
{
    QFETCH(bool, withDigest);
    QFETCH(int, headsPerCheck);
    PaidShop shop;
    if (withDigest)
        shop.digest = sha(shop.bytes);
    Page page(shop, true);
    writeFile(QDir(page.chosen).filePath("setup.exe"), shop.bytes);

    page.buy();
    QTRY_VERIFY(!page.delivery().downloadPath().isEmpty());
    // In the digest row the expected count is 0, so this passes at once; the pause after it is
    // what gives an unwanted request time to appear.
    QTRY_COMPARE(shop.count("/files/setup.exe", "HEAD"), headsPerCheck);
    letPass(20ms);
    QCOMPARE(shop.count("/files/setup.exe"), 0);
    QCOMPARE(page.delivery().downloadButton(), Button::Start);

    page.delivery().pressDownloadButton();   // "立即下载"
    // The list must hold this one entry only: the check after payment finds the complete file
    // without showing a dialog, and the press is what tells the user.
    QTRY_COMPARE(page.view.dialogs, QStringList{"already downloaded"});
    QCOMPARE(shop.count("/files/setup.exe"), 0);
    QCOMPARE(shop.count("/files/setup.exe", "HEAD"), 2 * headsPerCheck);
}

void HomeDeliveryTest::sameSizeIsNotEnoughWithADigest()
{
    PaidShop shop;
    shop.digest = sha(shop.bytes);
    Page page(shop, true);
    QByteArray other = shop.bytes;
    // Flips the lowest bit of one byte, here 0xa6 to 0xa7. The size stays 300000, so only the
    // digest can tell the two files apart.
    other[1000] = char(other[1000] ^ 1);
    const QString earlier = QDir(page.chosen).filePath("setup.exe");
    writeFile(earlier, other);

    // Not the installer the order names, though of its size: the download goes ahead, and the file
    // there is never taken for the installer nor touched.
    page.buy();
    // Waits for whichever dialog comes first, because the claim is only that it is not "already
    // downloaded".
    QTRY_VERIFY_WITH_TIMEOUT(!page.view.dialogs.isEmpty(), 5000);
    QVERIFY(!page.view.dialogs.contains("already downloaded"));
    QCOMPARE(fileBytes(earlier), other);
}

// A file of the same name but another size is in the way. Both a failed download and the
// successful one after it must leave it as it was.
void HomeDeliveryTest::foreignFileIsLeftAlone()
{
    PaidShop shop;
    // The first try and its five retries all fail. The counter is then at 0, so the download
    // started from the error dialog succeeds.
    shop.failGets = 6;
    Page page(shop, true);
    const QString foreign = QDir(page.chosen).filePath("setup.exe");
    writeFile(foreign, "not the installer at all");

    page.buy();
    QTRY_VERIFY_WITH_TIMEOUT(!page.view.dialogs.filter("error: ").isEmpty(), 5000);
    QVERIFY(!page.delivery().isDownloading());
    // The user reads the reason in Chinese; the technical text stays in the log.
    const QString message = page.view.dialogs.filter("error: ").first();
    QVERIFY2(message.contains("500") && !message.contains("Exception"), qPrintable(message));

    // "重新下载": the download goes on, and the file that was there before is never touched.
    page.view.dialogs.clear();
    page.view.dialogAction();
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QCOMPARE(fileBytes(foreign), QByteArray("not the installer at all"));
    // The name is taken, so the installer goes beside the old file with a number added.
    QCOMPARE(page.path(), QDir(page.chosen).filePath("setup (1).exe"));
    QCOMPARE(sha(fileBytes(page.path())), sha(shop.bytes));
}

void HomeDeliveryTest::checksumMismatchFails()
{
    PaidShop shop;
    // A valid digest of other bytes: the transfer itself succeeds, and only the check at the end
    // can fail.
    shop.digest = sha("something else");
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY_WITH_TIMEOUT(page.view.dialogs.contains("error: 安装程序校验失败，请重新下载"), 5000);
    // Bytes that failed the check must not be left under the installer's name, where the user
    // could start them.
    QVERIFY(!QFileInfo::exists(QDir(page.chosen).filePath("setup.exe")));
    QCOMPARE(page.delivery().downloadButton(), Button::Start);
}

void HomeDeliveryTest::retryIsShownThenCompletes()
{
    PaidShop shop;
    shop.failGets = 1;
    HomeTiming timing = quick();
    // Only the first wait is made longer. At 5 ms the waiting state could be over before the test
    // gets to look at it.
    timing.delivery.download.retryWaits = {400ms, 5ms, 5ms, 5ms, 5ms};
    Page page(shop, true, timing);
    page.buy();
    // While the engine waits, the view says so instead of showing the last speed.
    QTRY_COMPARE(page.delivery().retryAttempt(), 1);
    QCOMPARE(page.delivery().downloadSpeed(), 0.0);
    QVERIFY(page.delivery().isDownloading());
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    // The attempt number goes back to 0 after success, so no retry note stays on a finished
    // download.
    QCOMPARE(page.delivery().retryAttempt(), 0);
}

void HomeDeliveryTest::changeRefusedWhileRunning()
{
    PaidShop shop;
    shop.chunkSize = 4096;
    shop.chunkInterval = 5ms;   // about 370 ms for the whole installer
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY(page.delivery().isDownloading());
    const QString path = page.delivery().downloadPath();
    QVERIFY(!page.delivery().canChangeFolder());
    // The fake picker has an answer ready. If it opened by mistake, the path would change and the
    // checks below would notice.
    page.view.nextFolder = page.platform.folder.path();
    page.delivery().selectDownloadPath();
    QVERIFY(page.view.pickedFrom.isEmpty());   // no picker while the download writes where it started
    QCOMPARE(page.delivery().downloadPath(), path);

    // Once it is done the picker opens where the installer is.
    QTRY_VERIFY(page.view.dialogs.contains("completed"));
    QVERIFY(page.delivery().canChangeFolder());
    page.delivery().selectDownloadPath();
    QTRY_COMPARE(page.view.pickedFrom, QStringList{page.chosen});
}

// The start column holds a word, not a path, because the real folders are made afresh for each row
// and are known only inside the test.
void HomeDeliveryTest::pickersStartWhereTheFilesAre_data()
{
    QTest::addColumn<QString>("picker");        // "shop": "更改" after the download; "orders": "我的订单"'s "立即下载"
    QTest::addColumn<bool>("remembered");       // a folder picked in an earlier run
    QTest::addColumn<bool>("bought");           // the installer of a purchase is on disk
    QTest::addColumn<bool>("folderGone");       // the current download folder was deleted since
    QTest::addColumn<bool>("downloadsExists");  // the user's Downloads folder
    QTest::addColumn<QString>("start");         // "current", "downloads" or "" (the system's choice)

    QTest::newRow("shop, folder gone") << "shop" << true << true << true << true << "downloads";
    QTest::newRow("orders, remembered folder") << "orders" << true << false << false << true << "current";
    QTest::newRow("orders, remembered folder gone") << "orders" << true << false << true << true << "downloads";
    QTest::newRow("orders, after a purchase") << "orders" << false << true << false << true << "current";
    QTest::newRow("orders, none chosen") << "orders" << false << false << false << true << "downloads";
    QTest::newRow("orders, none and no Downloads") << "orders" << false << false << false << false << "";
}

void HomeDeliveryTest::pickersStartWhereTheFilesAre()
{
    QFETCH(QString, picker);
    QFETCH(bool, remembered);
    QFETCH(bool, bought);
    QFETCH(bool, folderGone);
    QFETCH(bool, downloadsExists);
    QFETCH(QString, start);

    PaidShop shop;
    Page page(shop, remembered);
    if (downloadsExists)
        QVERIFY(QDir().mkpath(page.platform.downloads));
    if (bought) {
        page.buy();
        QTRY_VERIFY(page.view.dialogs.contains("completed"));
    }
    // Where the shop's installers go now: the purchase's folder, else the remembered one.
    const QString current = bought ? QFileInfo(page.path()).absolutePath() : page.chosen;
    // If both were the same folder, the rows expecting "current" and those expecting "downloads"
    // could not be told apart.
    QVERIFY(current != page.platform.downloads);
    // Set folderGone only in rows with a remembered folder or a purchase. Otherwise current is
    // empty, and QDir takes an empty path for the working folder, which would then be removed.
    if (folderGone)
        QVERIFY(QDir(current).removeRecursively());

    page.view.nextFolder.reset();   // the user cancels
    // Forgets earlier pickers so that the single entry awaited below belongs to the call under
    // test.
    page.view.pickedFrom.clear();
    if (picker == "shop")
        page.delivery().selectDownloadPath();
    else
        page.state->orderLookup()->downloads().downloadOrderFile(shop.server.url("files/old.exe"));
    QTRY_COMPARE(page.view.pickedFrom.size(), 1);
    const QString expected = start == "current" ? current : start == "downloads" ? page.platform.downloads : QString();
    QCOMPARE(page.view.pickedFrom.first(), expected);
}

void HomeDeliveryTest::returnDuringDownloadAsks()
{
    PaidShop shop;
    // Longer than the 800 ms of the tip's delay, so the download is still running when the tip is
    // due.
    shop.getDelay = 1500ms;   // the installer takes its time
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY(page.delivery().isDownloading());
    QCOMPARE(page.delivery().downloadButton(), Button::Pause);

    page.view.leaveAnswer = false;
    page.state->returnToMain();
    // value(0) gives an empty string for an empty list, so a missing question fails the comparison
    // instead of stopping the program.
    QCOMPARE(page.view.dialogs.value(0), QString("leave?"));
    QVERIFY(page.delivery().isDownloading());
    QCOMPARE(page.state->phase(), Phase::PaySuccess);
    // Answering no leaves the tip's timer running as well: it still appears while the download
    // goes on.
    QTRY_VERIFY(page.view.dialogs.contains("tip"));

    page.view.leaveAnswer = true;
    page.state->returnToMain();
    QCOMPARE(page.state->phase(), Phase::Selection);
    QVERIFY(!page.state->delivery());
    QVERIFY(page.state->isActivateEnabled());
}

void HomeDeliveryTest::closingDuringDownloadAsks()
{
    PaidShop shop;
    shop.getDelay = 400ms;
    Page page(shop, true);
    page.buy();
    QTRY_VERIFY(page.delivery().isDownloading());

    page.view.leaveAnswer = false;
    // Calling the handler stands in for a press on the window's close button.
    page.view.closeHandler();
    QCOMPARE(page.view.dialogs.value(0), QString("leave?"));
    QCOMPARE(page.view.destroyed, 0);
    // Refusing to leave must not pause the download as a side effect.
    QVERIFY(!page.delivery().isPaused());

    // "是": the partial file stays for the next run to resume, and the window goes.
    page.view.leaveAnswer = true;
    page.view.closeHandler();
    QVERIFY(page.delivery().isPaused());
    QCOMPARE(page.view.destroyed, 1);
}

void HomeDeliveryTest::downloadingNoteOncePerPurchase()
{
    PaidShop shop;
    shop.failGets = 6;
    HomeTiming timing = quick();
    // The failing run lasts well past the note's delay.
    timing.delivery.download.retryWaits = {300ms, 300ms, 300ms, 300ms, 300ms};
    Page page(shop, true, timing);
    page.buy();
    QTRY_VERIFY_WITH_TIMEOUT(!page.view.dialogs.filter("error: ").isEmpty(), 10000);
    QCOMPARE(page.view.dialogs.value(0), QString("tip"));
    QCOMPARE(page.view.dialogs.count("tip"), 1);

    // "重新下载", running as long again: the buyer has read the note already.
    shop.getDelay = 1500ms;
    page.view.dialogs.clear();
    page.view.dialogAction();
    QTRY_VERIFY_WITH_TIMEOUT(page.view.dialogs.contains("completed"), 10000);
    QVERIFY(!page.view.dialogs.contains("tip"));
}

void HomeDeliveryTest::noDownloadingNoteOverAPause()
{
    PaidShop shop;
    // The download outlasts the tip's delay by far, so only the pause can be what keeps the tip
    // away.
    shop.getDelay = 3000ms;
    HomeTiming timing = quick();
    // Time enough to press "暂停下载" first, even on a loaded machine.
    timing.delivery.downloadingTipDelay = 1500ms;
    Page page(shop, true, timing);
    page.buy();
    QTRY_VERIFY(page.delivery().isDownloading());
    page.delivery().pressDownloadButton();
    QVERIFY(page.delivery().isPaused());
    letPass(500ms, 4);
    QVERIFY(!page.view.dialogs.contains("tip"));
}

// The opened column says whether the address was handed to the browser, not whether that worked.
// In the "no browser" row it is true and a toast appears all the same. Only http and https
// addresses get that far; the other rows are turned down before.
void HomeDeliveryTest::tutorialLink_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("browserWorks");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("toast");
    QTest::newRow("https") << "https://v.example/t?x=1" << true << true << "";
    QTest::newRow("http") << "http://v.example/t" << true << true << "";
    QTest::newRow("no browser") << "http://v.example/t" << false << true << "无法打开链接，请手动复制访问";
    QTest::newRow("empty") << "" << true << false << "教程链接无效";
    QTest::newRow("local file") << "file:///etc/passwd" << true << false << "教程链接无效";
    QTest::newRow("script") << "javascript:alert(1)" << true << false << "教程链接无效";
    QTest::newRow("program scheme") << "ms-settings:display" << true << false << "教程链接无效";
    QTest::newRow("relative") << "/videos/t.mp4" << true << false << "教程链接无效";
}

// Builds a Delivery directly from an order, without page or server, since opening the link needs
// neither.
void HomeDeliveryTest::tutorialLink()
{
    QFETCH(QString, url);
    QFETCH(bool, browserWorks);
    QFETCH(bool, opened);
    QFETCH(QString, toast);
    FakeHomeView view;
    view.browserWorks = browserWorks;
    FakePlatform platform;
    LocalStateFiles files([&platform] { return platform.documentsFolder(); });
    DownloadLocation location(files, platform);
    OrderDetails order;
    order.videoUrl = url;
    Delivery delivery(order, view, location, quick().delivery);
    // Has to be set up before the call. QtTest also fails the test when the announced message
    // never comes, so this checks that a rejected address is logged. An empty address is rejected
    // without that message.
    if (!url.isEmpty() && !opened)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^打开URL出错: "));
    delivery.openTutorial();
    QCOMPARE(view.openedUrls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(view.openedUrls.first(), QUrl(url));
    QCOMPARE(view.toasts.size(), toast.isEmpty() ? 0 : 1);
    if (!toast.isEmpty())
        QCOMPARE(view.toasts.first().text, toast);
}

QTEST_GUILESS_MAIN(HomeDeliveryTest)
#include "tst_home_delivery.moc"
