// Links tapped in the chat: browser or window, the size limit, the dialog's folder, one download at a
// time, cancelling, names already taken, and the bars the user sees, against a file host over loopback.
#include "core/async_test_support.h"
#include "core/download_fixture.h"
#include "pages/chat/chat_downloads.h"
#include "pages/chat_fakes.h"
#include "pages/home_fakes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using download_fixture::FileHost;

namespace {

// The same two seconds go into all three fields, so their order does not matter here. A shorter
// wait for one step of the look-up would need that order.
DownloadProbeTiming probeTiming()
{
    return {2000ms, 2000ms, 2000ms};
}

DownloadTiming downloadTiming()
{
    DownloadTiming timing = download_fixture::fastTiming();
    // With the list of waits emptied, a test on this timing sits through no pauses between
    // attempts. stalledDownloadGoesOn() needs a second attempt and so starts from fastTiming()
    // itself instead.
    timing.retryWaits = {};
    timing.progressInterval = 10ms;
    return timing;
}

// The downloads of one chat page, its window played by FakeChatView.
struct Chat
{
    // The lambda captures this without a context object. That holds because the sender is a
    // member: the connection ends when downloads does, and a QObject member keeps Chat from being
    // copied or moved to another address.
    Chat() : downloads(view, platform, probeTiming(), downloadTiming())
    {
        // A small file may come and go between two looks of a QTRY: that a download ran is caught as it starts.
        QObject::connect(&downloads, &ChatDownloads::changed,
                         [this] { sawDownloading = sawDownloading || downloads.isDownloading(); });
    }

    // Taps a link and lets the whole flow run to where it waits for the user or ends.
    void tap(const QString &url, const QString &originalName = QString())
    {
        // The lambda captures nothing and takes everything as parameters. A coroutine keeps its
        // parameters in its own frame, while the closure object is gone at the end of this
        // statement, so captures would dangle after the first suspension.
        async_test::start([](ChatDownloads &d, QString u, QString n) -> QCoro::Task<bool> {
            co_await d.handleLinkTap(u, n);
            // The result is true however the flow ends. Tests read the outcome from the view and
            // from downloads.
            co_return true;
        }(downloads, url, originalName));
    }

    // Confirms `folder` in the dialog and returns once the first bytes are in.
    bool startDownload(const QString &url, const QString &folder)
    {
        // The answer is queued before the tap, so the dialog finds it when it opens. An answer may
        // also be appended while a dialog is already waiting, as
        // secondDialogConfirmedWhileBusyStartsNothing() does.
        view.dialogAnswers.append(folder);
        tap(url);
        // Runs the event loop until bytes are counted and gives false after five seconds without
        // any. Callers wrap the call in QVERIFY, as their later checks mean nothing unless a
        // transfer is under way.
        return QTest::qWaitFor([this] { return downloads.downloadedBytes() > 0; }, 5000);
    }

    // The order of the members matters: downloads is built from view and platform, so they come
    // before it. Destruction runs backwards, and both fakes still exist while downloads is being
    // torn down.
    FakeChatView view;
    FakePlatform platform;
    ChatDownloads downloads;
    bool sawDownloading = false;
};

// A file that takes a good while to arrive, so that a test can act while it is on its way.
void serveSlowly(FileHost &host, FakeHttpServer &server, qint64 size)
{
    // At 16 KiB every 20 ms, 1 MiB goes out in 64 pieces over roughly 1.3 seconds, and 2 MiB takes
    // about twice that. A smaller size leaves a test less time to act before the file is complete.
    host.content = download_fixture::contentOf(size);
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 20ms;
    host.serveOn(server);
}

// Sorted by name, so a comparison with a fixed list does not depend on the file system. Folders
// and hidden files are left out; failedDownloadShowsWhy() lists those as well.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Qt Test runs the slots in the order declared here. A slot ending in _data supplies rows, and its
// partner runs once for each. Tests keep their servers, folders and pages in local variables, so
// none relies on what an earlier one left behind.
class ChatDownloadsTest : public QObject
{
    Q_OBJECT
private slots:
    void sizeDecidesWindowOrBrowser_data();
    void sizeDecidesWindowOrBrowser();
    void pageOpensInTheBrowser();
    void browserFailureShowsARedBar();
    void onlyWebAddressesAreFollowed_data();
    void onlyWebAddressesAreFollowed();
    void downloadSavesIntoTheChosenFolder();
    void cardNameIsUsedWhenItIsAPlainName_data();
    void cardNameIsUsedWhenItIsAPlainName();
    void existingFileIsNeverOverwritten();
    void cancelRemovesTheStripAndThePartialFile();
    void secondLinkWhileBusyShowsTheBusyBar();
    void secondDialogConfirmedWhileBusyStartsNothing();
    void failedDownloadShowsWhy();
    void unknownSizeStopsAtTheLimit();
    void stalledDownloadGoesOn();
    void disposeDeletesARunningDownload();
    void statusText_data();
    void statusText();
};

void ChatDownloadsTest::sizeDecidesWindowOrBrowser_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<bool>("inWindow");
    // Minus one is this table's mark for a size that cannot be learnt; the test turns it into a
    // failed look-up. The window still takes such a file.
    QTest::newRow("unknown size") << qint64(-1) << true;
    // The limit is inclusive: 500 × 1024 × 1024 = 524288000 bytes still open the dialog, and
    // 524288001 go to the browser.
    QTest::newRow("exactly 500 MB") << qint64(524288000) << true;
    QTest::newRow("one byte more") << qint64(524288001) << false;
}

void ChatDownloadsTest::sizeDecidesWindowOrBrowser()
{
    QFETCH(qint64, announced);
    QFETCH(bool, inWindow);
    FakeHttpServer server;
    CannedReply head;
    head.headers = {{"Content-Type", "application/zip"}};
    // Only the length is announced and no body is built, so the choice has to be made from the
    // headers. For the unknown size the length is 0 and the status 500, which tells the look-up
    // nothing.
    head.contentLength = announced < 0 ? 0 : announced;
    if (announced < 0)
        head.status = 500;
    server.setHandler([head](const RecordedRequest &) { return head; });

    Chat chat;
    // An empty answer stands for a dialog closed without a folder, so no download may follow, as
    // the last check confirms. In the browser row it stays unused.
    chat.view.dialogAnswers.append(std::nullopt);
    const QString url = server.url("files/big.zip");
    chat.tap(url);
    if (inWindow) {
        QTRY_COMPARE(chat.view.dialogs.size(), 1);
        QCOMPARE(chat.view.dialogs.first().fileName, QStringLiteral("big.zip"));
        QCOMPARE(chat.view.dialogs.first().folder, chat.platform.desktop);
        // An unknown size reaches the dialog as 0, not as -1: max(-1, 0) is 0, while 524288000
        // passes unchanged.
        QCOMPARE(chat.view.dialogs.first().fileSize, std::max<qint64>(announced, 0));
        QVERIFY(chat.view.openedUrls.isEmpty());
    } else {
        QTRY_COMPARE(chat.view.openedUrls, QList<QUrl>{QUrl(url)});
        // Compared without waiting: once the opened address is seen, the bar explaining the move
        // to the browser must be there too.
        QCOMPARE(chat.view.barTexts(), QStringList{"文件超过 500MB，将使用浏览器下载"});
        QCOMPARE(chat.view.bars.first().duration, 2000ms);
        QVERIFY(chat.view.dialogs.isEmpty());
    }
    QVERIFY(!chat.downloads.isDownloading());
}

void ChatDownloadsTest::pageOpensInTheBrowser()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) {
        return CannedReply::withContentType("text/html; charset=utf-8", "<html>hello</html>");
    });
    Chat chat;
    // The query is part of the check: the browser must get the address whole, with ?topic=install.
    const QString url = server.url("help?topic=install");
    chat.tap(url);
    QTRY_COMPARE(chat.view.openedUrls, QList<QUrl>{QUrl(url)});
    QVERIFY(chat.view.dialogs.isEmpty());
    // A web page opens without a word; a bar is shown only when a file was too large for the
    // window or the browser failed.
    QVERIFY(chat.view.bars.isEmpty());
}

void ChatDownloadsTest::browserFailureShowsARedBar()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) { return CannedReply::withContentType("text/html", "<p>x</p>"); });
    Chat chat;
    chat.view.openUrlError = QStringLiteral("没有可用的浏览器");
    chat.tap(server.url("page"));
    QTRY_COMPARE(chat.view.barTexts(), QStringList{"无法打开链接：没有可用的浏览器"});
    QVERIFY(chat.view.bars.first().red);
}

void ChatDownloadsTest::onlyWebAddressesAreFollowed_data()
{
    // None of these has an http or https scheme, and the last has no scheme at all. Handed to the
    // system, some of them could open a local file or start a program, so they must reach neither
    // the browser nor the dialog.
    QTest::addColumn<QString>("url");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("script") << "javascript:alert(1)";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/setup.exe";
    QTest::newRow("program handler") << "ms-settings:privacy";
    QTest::newRow("relative") << "/files/setup.exe";
}

void ChatDownloadsTest::onlyWebAddressesAreFollowed()
{
    QFETCH(QString, url);
    Chat chat;
    chat.tap(url);
    // The wait for the bar comes first because the two lists checked below are also empty before
    // the flow has run.
    QTRY_COMPARE(chat.view.barTexts(), QStringList{"无法打开链接：不是网页地址"});
    QVERIFY(chat.view.bars.first().red);
    QVERIFY(chat.view.openedUrls.isEmpty());
    QVERIFY(chat.view.dialogs.isEmpty());
}

void ChatDownloadsTest::downloadSavesIntoTheChosenFolder()
{
    FakeHttpServer server;
    FileHost host;
    // 300 KiB in pieces of 32 KiB makes ten, nine full and a last one of 12 KiB, so the body
    // arrives in steps and not at once.
    host.content = download_fixture::contentOf(300 * 1024);
    host.chunkSize = 32 * 1024;
    host.chunkInterval = 5ms;
    host.serveOn(server);
    QTemporaryDir folder;
    Chat chat;
    chat.view.dialogAnswers.append(folder.path());
    QSignalSpy changes(&chat.downloads, &ChatDownloads::changed);

    chat.tap(server.url("files/data.bin"));
    QTRY_VERIFY(chat.downloads.isDownloading());
    QCOMPARE(chat.downloads.downloadFileName(), QStringLiteral("data.bin"));
    QCOMPARE(chat.downloads.downloadTotalBytes(), host.content.size());
    QTRY_VERIFY(!chat.downloads.isDownloading());
    // A lower bound, because timing decides how many progress steps are signalled between start
    // and end.
    QVERIFY(changes.size() >= 3);

    const QString saved = QDir(folder.path()).filePath("data.bin");
    // The exact list also proves that no .part file is left beside the finished one.
    QCOMPARE(filesIn(folder.path()), QStringList{"data.bin"});
    QCOMPARE(download_fixture::fileSha256Hex(saved), download_fixture::sha256Hex(host.content));
    // Progress falls back to zero at the end, whereas the file name stays readable, as
    // existingFileIsNeverOverwritten() checks.
    QCOMPARE(chat.downloads.downloadProgress(), 0.0);
    QCOMPARE(chat.view.barTexts(), QStringList{"文件已保存：" + QDir::toNativeSeparators(saved)});
    // A copy, not a reference: the second call of the action appends another bar to the list,
    // which may move its elements in memory.
    const ChatMessageBar done = chat.view.bars.first();
    QCOMPARE(done.duration, 3000ms);
    QCOMPARE(done.actionText, QStringLiteral("打开目录"));
    QVERIFY(!done.red);

    done.action();
    QCOMPARE(chat.view.revealed, QStringList{saved});
    chat.view.revealError = QStringLiteral("explorer could not be started");
    done.action();
    QCOMPARE(chat.view.barTexts().last(), QStringLiteral("无法打开目录：explorer could not be started"));
}

void ChatDownloadsTest::cardNameIsUsedWhenItIsAPlainName_data()
{
    QTest::addColumn<QString>("cardName");
    QTest::addColumn<QString>("shown");
    QTest::newRow("card name") << "安装说明.txt" << "安装说明.txt";
    QTest::newRow("no card name") << "" << "guide.bin";
    // Only the part after the last backslash is kept, so a card cannot steer the file into another
    // folder.
    QTest::newRow("path in the card name") << "..\\..\\Windows\\evil.txt" << "evil.txt";
    // Windows reserves CON even with an extension. Such a name is dropped whole and the name from
    // the address takes its place.
    QTest::newRow("device name") << "CON.txt" << "guide.bin";
}

void ChatDownloadsTest::cardNameIsUsedWhenItIsAPlainName()
{
    QFETCH(QString, cardName);
    FakeHttpServer server;
    FileHost host;
    host.content = "guide";
    host.serveOn(server);
    Chat chat;
    chat.view.dialogAnswers.append(std::nullopt);
    chat.tap(server.url("files/guide.bin"), cardName);
    QTRY_COMPARE(chat.view.dialogs.size(), 1);
    QTEST(chat.view.dialogs.first().fileName, "shown");
}

// Before, a second file of the same name replaced the first without a word.
void ChatDownloadsTest::existingFileIsNeverOverwritten()
{
    FakeHttpServer server;
    FileHost host;
    host.content = download_fixture::contentOf(64 * 1024, 1);
    host.serveOn(server);
    QTemporaryDir folder;
    const QString mine = QDir(folder.path()).filePath("report.pdf");
    QVERIFY(download_fixture::writeFile(mine, "my own report"));

    Chat chat;
    chat.view.dialogAnswers.append(folder.path());
    chat.tap(server.url("files/report.pdf"));
    // Both waits are needed: before the download begins isDownloading() is false as well, so the
    // second alone could pass at once.
    QTRY_VERIFY(chat.sawDownloading);
    QTRY_VERIFY(!chat.downloads.isDownloading());

    QFile original(mine);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), QByteArray("my own report"));
    // The number goes before the extension, so the file keeps its type: report.pdf becomes report
    // (1).pdf. The strip shows this final name too, not the one from the address.
    const QString saved = QDir(folder.path()).filePath("report (1).pdf");
    QCOMPARE(download_fixture::fileSha256Hex(saved), download_fixture::sha256Hex(host.content));
    QCOMPARE(chat.downloads.downloadFileName(), QStringLiteral("report (1).pdf"));
    QCOMPARE(chat.view.barTexts(), QStringList{"文件已保存：" + QDir::toNativeSeparators(saved)});
}

void ChatDownloadsTest::cancelRemovesTheStripAndThePartialFile()
{
    FakeHttpServer server;
    FileHost host;
    serveSlowly(host, server, 2 * download_fixture::kMiB);
    QTemporaryDir folder;
    const QString foreign = QDir(folder.path()).filePath("notes.txt");
    QVERIFY(download_fixture::writeFile(foreign, "keep me"));
    Chat chat;
    QVERIFY(chat.startDownload(server.url("files/big.bin"), folder.path()));
    // While it arrives, the file carries its final name plus .part. Seeing it here gives the later
    // check for its absence a meaning.
    QVERIFY(filesIn(folder.path()).contains("big.bin.part"));

    QSignalSpy changes(&chat.downloads, &ChatDownloads::changed);
    // No event loop runs between this call and the checks after it. The flag, the single signal
    // and the removal of the partial file must therefore all be done when cancelDownload()
    // returns, and notes.txt must survive.
    chat.downloads.cancelDownload();
    QVERIFY(!chat.downloads.isDownloading());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(filesIn(folder.path()), QStringList{"notes.txt"});

    // Nothing of the stopped transfer comes back later, and the server stops sending.
    letPass(50ms, 2);
    // The count is taken after a first pause, since a piece may still be on its way out when the
    // cancel comes. The next pause is longer than the 20 ms between pieces, so a transfer still
    // alive would show.
    const qint64 sent = server.bytesSent();
    letPass(50ms, 4);
    QCOMPARE(server.bytesSent(), sent);
    QCOMPARE(filesIn(folder.path()), QStringList{"notes.txt"});
    QVERIFY(chat.view.bars.isEmpty());
    QCOMPARE(changes.size(), 1);
}

void ChatDownloadsTest::secondLinkWhileBusyShowsTheBusyBar()
{
    FakeHttpServer server;
    FileHost host;
    serveSlowly(host, server, download_fixture::kMiB);
    QTemporaryDir folder;
    Chat chat;
    QVERIFY(chat.startDownload(server.url("files/first.bin"), folder.path()));
    // Requests before this point belong to first.bin. Later ones are checked by name and not by
    // number, because the rule is only that second.bin is never asked for while the strip is busy.
    const qsizetype requests = server.requests().size();

    chat.tap(server.url("files/second.bin"));
    QTRY_COMPARE(chat.view.barTexts(), QStringList{"有文件正在下载中，请等待完成或取消后重试"});
    QCOMPARE(chat.view.bars.first().duration, 4000ms);
    QCOMPARE(chat.view.dialogs.size(), 1);
    QCOMPARE(chat.downloads.downloadFileName(), QStringLiteral("first.bin"));
    for (qsizetype i = requests; i < server.requests().size(); ++i)
        QVERIFY(!server.requests().at(i).target.contains("second"));
    chat.downloads.cancelDownload();
}

// Two quick taps both reach a dialog; confirming the second while the first downloads must not start
// a second transfer into the same strip.
void ChatDownloadsTest::secondDialogConfirmedWhileBusyStartsNothing()
{
    FakeHttpServer server;
    FileHost host;
    serveSlowly(host, server, download_fixture::kMiB);
    QTemporaryDir folder;
    Chat chat;
    // No answer is queued, so both dialogs stay open and nothing downloads yet. The busy check
    // made on a tap lets both through; it has to be made again once a folder is confirmed.
    chat.tap(server.url("files/one.bin"));
    chat.tap(server.url("files/two.bin"));
    QTRY_COMPARE(chat.view.dialogs.size(), 2);
    chat.view.dialogAnswers.append(folder.path());
    QTRY_VERIFY(chat.downloads.isDownloading());
    // Either look-up may finish first, so either dialog may be the one answered first.
    const QString first = chat.downloads.downloadFileName();
    QVERIFY2(first == "one.bin" || first == "two.bin", qPrintable(first));
    chat.view.dialogAnswers.append(folder.path());
    QTRY_COMPARE(chat.view.barTexts(), QStringList{"有文件正在下载中，请等待完成或取消后重试"});
    QCOMPARE(chat.downloads.downloadFileName(), first);
    chat.downloads.cancelDownload();
    QVERIFY2(filesIn(folder.path()).isEmpty(), qPrintable(filesIn(folder.path()).join(',')));
}

void ChatDownloadsTest::failedDownloadShowsWhy()
{
    FakeHttpServer server;
    FileHost host;
    host.content = download_fixture::contentOf(64 * 1024);
    // The refusal must come from the download itself and not end the flow earlier. The wait on
    // sawDownloading below proves that the transfer had started.
    host.otherwise = download_fixture::Answer::NotFound;
    host.serveOn(server);
    Chat chat;
    QVERIFY(QDir().mkpath(chat.platform.desktop));
    // The Desktop as the dialog offers it, with a file of the user's already there.
    const QString desktop = chat.platform.desktop;
    QVERIFY(download_fixture::writeFile(QDir(desktop).filePath("notes.txt"), "mine"));
    chat.view.dialogAnswers.append(desktop);
    chat.tap(server.url("files/lost.zip"));
    QTRY_VERIFY(chat.sawDownloading);
    QTRY_VERIFY(!chat.downloads.isDownloading());
    QCOMPARE(chat.view.bars.size(), 1);
    QVERIFY(chat.view.bars.first().red);
    // Said once, and about a file: the chat saves any file, not an installer.
    const QString text = chat.view.bars.first().text;
    QCOMPARE(text, QStringLiteral("下载失败：服务器上找不到该文件"));
    // Nothing of the download stays on the Desktop, and nothing else goes.
    QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes.txt"});
}

// A file whose size no look-up learnt is saved by the window only up to the size it would have sent to
// the browser: past that the download stops, says why, and leaves nothing on the Desktop.
void ChatDownloadsTest::unknownSizeStopsAtTheLimit()
{
    FakeHttpServer server;
    FileHost host;
    host.content = download_fixture::contentOf(400 * 1024);
    // This and the next two settings close the ways to learn the size: the look-up, the length and
    // the content range. Only counting the bytes as they arrive can then stop the download.
    host.headSize = -1;
    host.sendsLength = false;
    host.sendsContentRange = false;
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 2ms;
    host.serveOn(server);
    QTemporaryDir folder;
    Chat chat;
    // Lowers the limit so that 400 KiB are enough to pass it. In pieces of 16 KiB, six make 96 KiB
    // and fit, and the seventh would make 112 KiB. The bar names the limit set here.
    chat.downloads.setInWindowLimit(100 * 1024);
    chat.view.dialogAnswers.append(folder.path());
    chat.tap(server.url("files/endless.zip"));
    QTRY_VERIFY(chat.sawDownloading);
    QTRY_VERIFY(!chat.downloads.isDownloading());

    QCOMPARE(chat.view.barTexts(), QStringList{"下载失败：文件超过 100KB，已停止下载"});
    QVERIFY(chat.view.bars.first().red);
    QVERIFY(chat.downloads.downloadedBytes() <= 100 * 1024);
    QCOMPARE(filesIn(folder.path()), QStringList{});
}

// The connection falls silent halfway: the strip does not freeze for good, the download goes on from
// what arrived and the file is whole.
void ChatDownloadsTest::stalledDownloadGoesOn()
{
    FakeHttpServer server;
    FileHost host;
    host.content = download_fixture::contentOf(256 * 1024);
    host.answers = {download_fixture::Answer::StallMidBody};
    host.serveOn(server);
    QTemporaryDir folder;
    // Built by hand because Chat fixes its own timing. The order is the same as there: the fakes
    // first, then the downloads that use them.
    FakeChatView view;
    FakePlatform platform;
    DownloadTiming timing = download_fixture::fastTiming();
    timing.stallTimeout = 300ms;
    ChatDownloads downloads(view, platform, probeTiming(), timing);
    view.dialogAnswers.append(folder.path());
    async_test::start([](ChatDownloads &d, QString u) -> QCoro::Task<bool> {
        co_await d.handleLinkTap(u);
        co_return true;
    }(downloads, server.url("files/big.zip")));
    QTRY_VERIFY(downloads.isDownloading());
    // Leaves room for the 300 ms of silence, the pause before the next attempt and the rest of the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(!downloads.isDownloading(), 10000);

    const QString saved = QDir(folder.path()).filePath("big.zip");
    QCOMPARE(view.barTexts(), QStringList{"文件已保存：" + QDir::toNativeSeparators(saved)});
    QCOMPARE(download_fixture::fileSha256Hex(saved), download_fixture::sha256Hex(host.content));
    // Half of 256 KiB is 131072 bytes, so the second request starts right there. A restart from
    // zero would also give a whole file, and only this list tells the two apart.
    QCOMPARE(host.ranges, (QList<QByteArray>{"bytes=0-", "bytes=131072-"}));
}

void ChatDownloadsTest::disposeDeletesARunningDownload()
{
    FakeHttpServer server;
    FileHost host;
    serveSlowly(host, server, download_fixture::kMiB);
    QTemporaryDir folder;
    int open = 0;
    {
        // The inner scope ends the page in mid-download without a cancel. The folder is checked
        // right after it, with no event loop in between, so the destructor itself must remove the
        // partial file.
        Chat chat;
        QVERIFY(chat.startDownload(server.url("files/gone.bin"), folder.path()));
        open = server.openConnections();
    }
    QCOMPARE(filesIn(folder.path()), QStringList{});
    // The download's connection goes; the look-up's stays with the shared manager for the next request.
    QTRY_COMPARE(server.openConnections(), open - 1);
}

void ChatDownloadsTest::statusText_data()
{
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("text");
    // A total of 0 means unknown, which leaves out both total and percentage. 1536 / 1024 gives
    // 1.5KB.
    QTest::newRow("size unknown") << qint64(1536) << qint64(0) << 0.0 << "1.5KB  下载中...";
    QTest::newRow("nothing yet") << qint64(0) << qint64(2097152) << 0.0 << "0B / 2.0MB  0%";
    QTest::newRow("half") << qint64(1048576) << qint64(2097152) << 0.5 << "1.0MB / 2.0MB  50%";
    // The percentage is rounded, not cut: 0.999 gives 99.9 and shows as 100% with one byte still
    // to come. 1000 is below 1024, so it stays in bytes, without decimals.
    QTest::newRow("rounded") << qint64(999) << qint64(1000) << 0.999 << "999B / 1000B  100%";
}

void ChatDownloadsTest::statusText()
{
    QFETCH(qint64, downloaded);
    QFETCH(qint64, total);
    QFETCH(double, progress);
    QTEST(ChatDownloads::statusText(downloaded, total, progress), "text");
}

// A core application is enough, since the view is a fake, and it supplies the event loop the waits
// run on. The moc include below is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(ChatDownloadsTest)
#include "tst_chat_downloads.moc"
