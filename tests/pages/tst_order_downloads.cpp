// The installers of earlier orders: the folder asked for once, the file's name, the four looks of a
// cell, failures that a new press continues, the question on closing, and downloads side by side.
#include "order_fixture.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using Look = OrderDownloads::Look;
using download_fixture::Answer;

namespace {

// At 16 KiB a chunk, 1 MiB makes 64 chunks; at 15 ms between chunks that is 960 ms for the whole
// file.
constexpr qint64 kSize = 1024 * 1024;

// About a second for the whole file: long enough to pause it or close the dialog meanwhile.
download_fixture::FileHost &serveSlowly(OrderShop &shop, const QString &path)
{
    // Kept as a reference on purpose: the chunk settings have to reach the host the shop serves
    // from, and a copy would leave the file at its normal speed.
    download_fixture::FileHost &host = shop.serve(path, kSize);
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 15ms;
    return host;
}

// Running alone may already hold before the first byte has arrived. Waiting for received bytes as
// well gives a later pause or close something on disk to resume from.
bool isRunningWithBytes(OrderDownloads &downloads, const QString &key)
{
    return downloads.look(key) == Look::Running && downloads.figures(key).receivedBytes > 0;
}

} // namespace

// Each slot builds its own shop and page, so no folder, download or request count carries over
// from one test or data row to the next.
class OrderDownloadsTest : public QObject
{
    Q_OBJECT
private slots:
    void looksThroughOneDownload();
    void naming_data();
    void naming();
    void cancelledPickerChangesNothing();
    void foreignFileKeepsItsName();
    void installerAlreadyInTheFolder_data();
    void installerAlreadyInTheFolder();
    void failureThenContinue();
    void closingAsksWhileRunning();
    void severalSideBySide();
};

// Takes one key through Start, Running, Paused, Running and Completed. The key is the file's full
// address, and every call on the downloads object names the download by it.
void OrderDownloadsTest::looksThroughOneDownload()
{
    OrderShop shop;
    download_fixture::FileHost &host = serveSlowly(shop, "/files/a.exe");
    LookupUnderTest page(shop, QString());
    OrderDownloads &downloads = page.downloads();
    const QString key = shop.url("/files/a.exe");
    QCOMPARE(downloads.look(key), Look::Start);

    // The press returns before the transfer is done, so the looks and figures below are waited for
    // with the event loop running.
    downloads.downloadOrderFile(key);
    QTRY_VERIFY(isRunningWithBytes(downloads, key));
    QCOMPARE(page.view.pickedFrom, QStringList{QString()});   // no start folder
    QCOMPARE(downloads.downloadPath(key), page.inFolder("a.exe"));
    QCOMPARE(downloads.figures(key).totalBytes, kSize);
    QVERIFY(downloads.hasRunning());

    downloads.pauseOrderDownload(key);
    // Checked without waiting: the look has to change within the pause call itself.
    QCOMPARE(downloads.look(key), Look::Paused);
    // The two questions differ for a paused download: isDownloading still counts it, hasRunning
    // does not. The closing question depends on that difference, since it is asked only while
    // something runs.
    QVERIFY(downloads.isDownloading(key));
    QVERIFY(!downloads.hasRunning());
    const DownloadProgress frozen = downloads.figures(key);
    // 50 ms covers about three chunk intervals, so a transfer that had not really stopped would
    // have moved the received count by some 48 KiB.
    letPass(50ms);
    QCOMPARE(downloads.figures(key).receivedBytes, frozen.receivedBytes);

    downloads.resumeOrderDownload(key);
    QCOMPARE(downloads.look(key), Look::Running);
    // Read before the event loop turns again, so no new bytes can have been measured yet: the
    // speed must start from zero and not show the value from before the pause.
    QCOMPARE(downloads.figures(key).speed, 0.0);
    // The file needs about a second; the longer limit leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(downloads.look(key), Look::Completed, 10000);
    QCOMPARE(downloads.figures(key).progress, 1.0);
    QCOMPARE(downloads.figures(key).receivedBytes, kSize);
    QVERIFY(!downloads.isDownloading(key));
    QCOMPARE(page.view.completedOrderPaths, QStringList{page.inFolder("a.exe")});
    // Comparing the whole content shows that the part fetched after the pause was joined at the
    // right place, which the byte count alone would not.
    QCOMPARE(fileBytes(page.inFolder("a.exe")), host.content);
    QVERIFY(host.ranges.last().startsWith("bytes="));   // the resume went on from the bytes on disk

    // "打开文件夹", then a system that cannot show folders.
    page.view.dialogAction();
    // The view gets the folder with native separators, so the expected path has to be converted as
    // well.
    QCOMPARE(page.view.openedFolders, QStringList{QDir::toNativeSeparators(page.folder.path())});
    QVERIFY(page.view.toasts.isEmpty());
    // From here the fake view reports a failure, so the same dialog action now has to end in a
    // toast. The check above made sure that the successful call raised none.
    page.view.openFolderError = "no file manager";
    page.view.dialogAction();
    QCOMPARE(page.toastTexts(), QStringList{"无法打开文件夹"});

    // Complete for good: another press starts nothing.
    downloads.downloadOrderFile(key);
    QCOMPARE(downloads.look(key), Look::Completed);
    // Still the single pick from the first press, so a completed key does not get as far as the
    // folder picker.
    QCOMPARE(page.view.pickedFrom.size(), 1);
}

// Three sources for the name: the last part of the address, the Content-Disposition header when
// the address has no usable file name, and neither. An empty name column marks the row in which
// the download must not start.
void OrderDownloadsTest::naming_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("name");
    QTest::newRow("from the address") << "/files/a.exe" << QByteArray() << "a.exe";
    QTest::newRow("from the server") << "/download/7" << QByteArray(R"(attachment; filename="setup.exe")") << "setup.exe";
    QTest::newRow("nowhere") << "/download/5" << QByteArray() << QString();
}

// Runs one row through the whole press. With a name expected, the file has to be complete under
// that name; without one, the press has to end in a toast and leave the key as if it had never
// been pressed.
void OrderDownloadsTest::naming()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, disposition);
    QFETCH(QString, name);
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve(path, 4096);
    // The header has to be in place before the press, because the name is settled before the file
    // is written.
    if (!disposition.isEmpty())
        shop.dispositions.insert(path, disposition);
    LookupUnderTest page(shop, QString());
    OrderDownloads &downloads = page.downloads();
    const QString key = shop.url(path);

    downloads.downloadOrderFile(key);
    if (name.isEmpty()) {
        QTRY_COMPARE(page.toastTexts(), QStringList{"无法获取文件信息"});
        // Without a method, count leaves HEAD requests out, so this says the file itself was never
        // fetched; asking the server for a name is still allowed.
        QCOMPARE(shop.count(path.toUtf8()), 0);
        QCOMPARE(downloads.look(key), Look::Start);
        QVERIFY(downloads.downloadPath(key).isEmpty());
        // Nothing was kept: the next press asks for a folder again.
        downloads.downloadOrderFile(key);
        // No wait is needed: the picker is asked within the press. Had the first folder been kept,
        // the count would still be 1.
        QCOMPARE(page.view.pickedFrom.size(), 2);
        return;
    }
    QTRY_COMPARE(downloads.look(key), Look::Completed);
    QCOMPARE(downloads.downloadPath(key), page.inFolder(name));
    QCOMPARE(fileBytes(page.inFolder(name)), host.content);
}

// A picker closed without a choice must leave no trace: no change signal, no path and no request
// to the shop.
void OrderDownloadsTest::cancelledPickerChangesNothing()
{
    OrderShop shop;
    shop.serve("/files/a.exe", 4096);
    LookupUnderTest page(shop, QString());
    QSignalSpy changes(&page.downloads(), &OrderDownloads::changed);
    // An empty optional is the fake picker's way of saying that the user cancelled.
    page.view.nextFolder.reset();
    const QString key = shop.url("/files/a.exe");

    page.downloads().downloadOrderFile(key);
    QCOMPARE(page.view.pickedFrom, QStringList{QString()});
    // Gives a request started by mistake time to reach the server, so the zero count below means
    // something.
    letPass(20ms);
    QCOMPARE(page.downloads().look(key), Look::Start);
    QVERIFY(page.downloads().downloadPath(key).isEmpty());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(shop.server.requests().size(), 0);
}

// The file in the way is far shorter than the 4096 bytes the server announces, so it cannot pass
// for the finished installer. The download has to step aside to a numbered name and not overwrite
// it.
void OrderDownloadsTest::foreignFileKeepsItsName()
{
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve("/files/a.exe", 4096);
    LookupUnderTest page(shop, QString());
    const QByteArray mine("a file of the user's that happens to have the installer's name");
    QVERIFY(download_fixture::writeFile(page.inFolder("a.exe"), mine));
    const QString key = shop.url("/files/a.exe");

    page.downloads().downloadOrderFile(key);
    QTRY_COMPARE(page.downloads().look(key), Look::Completed);
    QCOMPARE(page.downloads().downloadPath(key), page.inFolder("a (1).exe"));
    QCOMPARE(page.view.completedOrderPaths, QStringList{page.inFolder("a (1).exe")});
    QCOMPARE(fileBytes(page.inFolder("a (1).exe")), host.content);
    // The user's file has to be the same byte for byte, not merely still there.
    QCOMPARE(fileBytes(page.inFolder("a.exe")), mine);
}

// Both rows end in the same completed look; what differs is the cost. With a digest the file on
// disk is enough, without one a single HEAD request fetches the size to compare.
void OrderDownloadsTest::installerAlreadyInTheFolder_data()
{
    QTest::addColumn<bool>("rowNamesDigest");
    QTest::addColumn<int>("heads");
    QTest::newRow("the row's digest: the bytes alone") << true << 0;
    QTest::newRow("no digest: the server's size") << false << 1;
}

void OrderDownloadsTest::installerAlreadyInTheFolder()
{
    QFETCH(bool, rowNamesDigest);
    QFETCH(int, heads);
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve("/files/a.exe", 4096);
    const QString key = shop.url("/files/a.exe");
    // The row's download address is the same string as the key, which is what ties the digest in
    // the row to the file being asked for.
    OrderRecord row{"13800138000", "专业版", "", key};
    if (rowNamesDigest)
        row.downloadSha256 = QString::fromLatin1(download_fixture::sha256Hex(host.content));
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply({row})));
    LookupUnderTest page(shop);
    QVERIFY(download_fixture::writeFile(page.inFolder("a.exe"), host.content));
    page.lookup->showOrderQueryDialog();
    // The rows must be in before the press, since the digest comes with them. Pressed earlier, the
    // check would have to fall back on the size and the HEAD count would be 1 instead of 0.
    QTRY_COMPARE(page.lookup->queryResults(), QList<OrderRecord>{row});

    // Found complete: the same end as a finished download, without fetching a byte.
    page.downloads().downloadOrderFile(key);
    QTRY_COMPARE(page.downloads().look(key), Look::Completed);
    QCOMPARE(page.view.completedOrderPaths, QStringList{page.inFolder("a.exe")});
    // The figures are filled in as after a real transfer, although no byte came over the network.
    QCOMPARE(page.downloads().figures(key).receivedBytes, host.content.size());
    QCOMPARE(shop.count("/files/a.exe"), 0);
    QCOMPARE(shop.count("/files/a.exe", "HEAD"), heads);
    // A partial file here would mean that a download had been started after all.
    QVERIFY(!QFileInfo::exists(page.inFolder("a.exe.part")));
}

// The six scripted answers are used up by the first attempt and its five retries: one dropped
// connection and five server errors. The next request after them is served normally, so the second
// press can succeed.
void OrderDownloadsTest::failureThenContinue()
{
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve("/files/a.exe", kSize);
    // Half the file, then an ill server for every retry.
    host.answers = {Answer::Drop, Answer::ServerError, Answer::ServerError, Answer::ServerError, Answer::ServerError,
                    Answer::ServerError};
    LookupUnderTest page(shop, QString());
    OrderDownloads &downloads = page.downloads();
    const QString key = shop.url("/files/a.exe");

    downloads.downloadOrderFile(key);
    QTRY_COMPARE_WITH_TIMEOUT(page.toastTexts(), QStringList{"下载失败：服务器错误（HTTP 500）（已重试5次）"}, 10000);
    // A failure has no look of its own: the cell goes back to Start, ready for another press.
    QCOMPARE(downloads.look(key), Look::Start);
    QVERIFY(!downloads.isDownloading(key));
    QCOMPARE(downloads.figures(key).speed, 0.0);

    // "立即下载" again: the same file, from where it stopped, without asking for a folder.
    downloads.downloadOrderFile(key);
    QCOMPARE(downloads.look(key), Look::Running);
    QTRY_COMPARE_WITH_TIMEOUT(downloads.look(key), Look::Completed, 10000);
    QCOMPARE(page.view.pickedFrom.size(), 1);
    QVERIFY(host.ranges.last().startsWith("bytes="));
    // A range from zero would also begin with "bytes=", so it is ruled out separately: the first
    // half must not be fetched again.
    QVERIFY(host.ranges.last() != "bytes=0-");
    QCOMPARE(fileBytes(page.inFolder("a.exe")), host.content);
}

// Closes the dialog three times: refused, confirmed, and with nothing left to ask about. The
// lookup owns the dialog and its downloads object the transfers, so the checks go back and forth
// between the two.
void OrderDownloadsTest::closingAsksWhileRunning()
{
    OrderShop shop;
    download_fixture::FileHost &host = serveSlowly(shop, "/files/a.exe");
    LookupUnderTest page(shop, QString());
    OrderLookup &lookup = *page.lookup;
    QSignalSpy closed(&lookup, &OrderLookup::closed);
    const QString key = shop.url("/files/a.exe");
    lookup.showOrderQueryDialog();
    lookup.downloads().downloadOrderFile(key);
    QTRY_VERIFY(isRunningWithBytes(lookup.downloads(), key));

    // "继续下载": the dialog stays and the download goes on.
    page.view.closeOrdersAnswer = false;
    lookup.closeOrderQueryDialog();
    QCOMPARE(page.view.dialogs, QStringList{"close orders?"});
    QVERIFY(lookup.isOpen());
    QCOMPARE(closed.size(), 0);
    // Taken after the refused close, so any growth from here on happened with the dialog still
    // open.
    const qint64 received = lookup.downloads().figures(key).receivedBytes;
    QTRY_VERIFY(lookup.downloads().figures(key).receivedBytes > received);
    QCOMPARE(lookup.downloads().look(key), Look::Running);

    // "确认关闭": paused, and shown as such when the dialog is back.
    page.view.closeOrdersAnswer = true;
    lookup.closeOrderQueryDialog();
    QVERIFY(!lookup.isOpen());
    QCOMPARE(closed.size(), 1);
    // The pause has to be in effect as soon as the close returns, before the dialog can be shown
    // again.
    QCOMPARE(lookup.downloads().look(key), Look::Paused);
    lookup.showOrderQueryDialog();
    QCOMPARE(lookup.downloads().look(key), Look::Paused);
    QCOMPARE(lookup.downloads().downloadPath(key), page.inFolder("a.exe"));

    lookup.downloads().resumeOrderDownload(key);
    QTRY_COMPARE_WITH_TIMEOUT(lookup.downloads().look(key), Look::Completed, 10000);
    QCOMPARE(fileBytes(page.inFolder("a.exe")), host.content);

    // Nothing running: closing asks nothing.
    lookup.closeOrderQueryDialog();
    QCOMPARE(closed.size(), 2);
    // The two questions are those of the earlier closings; the third adds none, because a
    // completed download no longer counts as running.
    QCOMPARE(page.view.dialogs.size(), 2);
}

// Two transfers under different keys must keep separate looks, figures and files, although they
// share the page, the folder and the shop.
void OrderDownloadsTest::severalSideBySide()
{
    OrderShop shop;
    download_fixture::FileHost &a = serveSlowly(shop, "/files/a.exe");
    download_fixture::FileHost &b = serveSlowly(shop, "/files/b.exe");
    LookupUnderTest page(shop, QString());
    OrderDownloads &downloads = page.downloads();
    const QString keyA = shop.url("/files/a.exe");
    const QString keyB = shop.url("/files/b.exe");

    downloads.downloadOrderFile(keyA);
    downloads.downloadOrderFile(keyB);
    QTRY_VERIFY(isRunningWithBytes(downloads, keyA) && isRunningWithBytes(downloads, keyB));
    // The chosen folder belongs to a key, not to the page, so each new file asks for its own.
    QCOMPARE(page.view.pickedFrom.size(), 2);

    // Pausing one leaves the other running.
    downloads.pauseOrderDownload(keyA);
    // B's count is read after A was paused, so the growth waited for below cannot come from before
    // the pause.
    const qint64 received = downloads.figures(keyB).receivedBytes;
    QTRY_VERIFY(downloads.figures(keyB).receivedBytes > received);
    QCOMPARE(downloads.look(keyA), Look::Paused);

    downloads.resumeOrderDownload(keyA);
    // Both are waited for in one condition because B may finish well before the resumed A.
    QTRY_VERIFY_WITH_TIMEOUT(downloads.look(keyA) == Look::Completed && downloads.look(keyB) == Look::Completed, 10000);
    QCOMPARE(fileBytes(page.inFolder("a.exe")), a.content);
    QCOMPARE(fileBytes(page.inFolder("b.exe")), b.content);
    QCOMPARE(page.view.completedOrderPaths.size(), 2);
}

// Runs on a QCoreApplication: the view is a fake, so no display is needed.
QTEST_GUILESS_MAIN(OrderDownloadsTest)
#include "tst_order_downloads.moc"
