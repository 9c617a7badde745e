// The chat's link look-up and download against the development server's /dl/ files, one per road.
#include "core/async_test_support.h"
#include "core/net/request_scope.h"
#include "e2e/dev_server.h"
#include "pages/chat/chat_downloads.h"
#include "pages/chat_fakes.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// Checks how links in the chat are told apart and fetched, against one server kept for the whole
// run. The first slot starts it and keeps its base address, which the later slots put before their
// paths, so a failure there stops the run. The table rows go straight to the look-up, while the
// last slot drives the download logic through a fake view and platform and reads the outcome from
// what the view recorded.
class E2eChatLinksTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lookUps_data();
    void lookUps();
    void sizeLimitAndADownloadFromTheServer();

private:
    std::unique_ptr<DevServer> _server;
    QString _base;
};

void E2eChatLinksTest::initTestCase()
{
    _server = std::make_unique<DevServer>();
    _base = _server->waitForBase();
    QVERIFY(!_base.isEmpty());
}

void E2eChatLinksTest::lookUps_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("isDownload");
    QTest::newRow("known extension, failing HEAD") << "/dl/setup.exe" << "setup.exe" << qint64(0) << true;
    QTest::newRow("attachment") << "/dl/attachment" << "torvane-notes.txt" << qint64(4096) << true;
    QTest::newRow("filename* only") << "/dl/filename-star" << "download" << qint64(2048) << true;
    QTest::newRow("a%20b.zip") << "/dl/spaced" << "a b.zip" << qint64(8192) << true;
    QTest::newRow("MIME type without extension") << "/dl/blob" << "download" << qint64(65536) << true;
    QTest::newRow("web page") << "/dl/page" << QString() << qint64(0) << false;
    QTest::newRow("206 video") << "/dl/video" << "download" << qint64(1048576) << true;
    // 500 MB is counted as 500 × 1024 × 1024 = 524288000 bytes. The look-up doesn't apply the
    // limit itself: this row and the next both expect a download, and only ChatDownloads treats
    // them differently.
    QTest::newRow("exactly 500 MB") << "/dl/exactly-500mb.zip" << "exactly-500mb.zip" << qint64(524288000) << true;
    QTest::newRow("one byte more") << "/dl/over-500mb.zip" << "over-500mb.zip" << qint64(524288001) << true;
}

void E2eChatLinksTest::lookUps()
{
    QFETCH(QString, path);
    RequestScope network;
    const auto probe = async_test::complete(download_probe::detectDownloadUrl(network, _base + path));
    // Stops the row when the look-up gave no result, since the checks below dereference it.
    QVERIFY(probe);
    QTEST(probe->fileName, "fileName");
    QTEST(probe->fileSize, "fileSize");
    QTEST(probe->isDownload, "isDownload");
}

void E2eChatLinksTest::sizeLimitAndADownloadFromTheServer()
{
    FakeChatView view;
    FakePlatform platform;
    DownloadTiming timing;
    timing.progressInterval = 20ms;
    ChatDownloads downloads(view, platform, {}, timing);
    // The inner lambda captures nothing and takes the address by value: a coroutine keeps its
    // parameters in its own frame, but captures would be gone once the temporary lambda is
    // destroyed.
    const auto tap = [&downloads](const QString &url) {
        async_test::start([](ChatDownloads &d, QString u) -> QCoro::Task<bool> {
            co_await d.handleLinkTap(u);
            co_return true;
        }(downloads, url));
    };

    tap(_base + "/dl/over-500mb.zip");
    QTRY_COMPARE(view.openedUrls.size(), 1);
    QCOMPARE(view.barTexts(), QStringList{"文件超过 500MB，将使用浏览器下载"});

    // The answer is queued before the tap, because the dialog asks for it while the tap is
    // handled. An empty one stands for a dialog closed without a folder.
    view.dialogAnswers.append(std::nullopt);
    tap(_base + "/dl/exactly-500mb.zip");
    QTRY_COMPARE(view.dialogs.size(), 1);
    QCOMPARE(view.dialogs.last().fileSize, qint64(524288000));
    // Still the one address from the first tap, so a file of exactly the limit is not sent to the
    // browser.
    QCOMPARE(view.openedUrls.size(), 1);

    QTemporaryDir folder;
    view.dialogAnswers.append(folder.path());
    tap(_base + "/dl/video");
    QTRY_COMPARE(view.dialogs.size(), 2);
    // A megabyte over loopback may be done before anyone looks: wait for its end, not its middle.
    const QString saved = QDir(folder.path()).filePath("download");
    // The bar from the first tap is still in the list, so the wait looks at the last text rather
    // than at the count.
    QTRY_VERIFY_WITH_TIMEOUT(!view.barTexts().isEmpty() && view.barTexts().last().startsWith("文件已保存"), 20000);
    QVERIFY(!downloads.isDownloading());
    QCOMPARE(QFileInfo(saved).size(), qint64(1048576));
    QCOMPARE(view.barTexts().last(), "文件已保存：" + QDir::toNativeSeparators(saved));
}

QTEST_GUILESS_MAIN(E2eChatLinksTest)
#include "tst_e2e_chat_links.moc"
