// Links and downloads in the real chat window, offscreen: the dialog, the strip, the bar, and server
// words in the status line shown as text.
#include "core/download_fixture.h"
#include "pages/chat_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/chat/chat_message_bar_view.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/download_dialog.h"
#include "gui/chat/download_strip.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;
using download_fixture::FileHost;

namespace {

// Starts the real window against a server double, which the caller declares first so that it
// outlives the window. Member order matters: members are destroyed in reverse, so the window goes
// before the platform it was created with and the temporary desktop folder.
struct ChatWindow
{
    explicit ChatWindow(ChatServerDouble &server)
    {
        ChatTiming timing;
        // An hour is far longer than a test runs, so no timed poll comes due in the middle of one.
        timing.pollPeriod = 1h;
        timing.probe = {2000ms, 2000ms, 2000ms};
        timing.download = download_fixture::fastTiming();
        // Has to follow the assignment above, which would otherwise overwrite it.
        timing.download.progressInterval = 10ms;
        platform.desktop = desktop.path();
        AppContext context{platform, server.settings(), {}, timing};
        window = createWindow(LaunchArguments::parse({"--cs", "--device=DEV"}), context);
        page = qobject_cast<CustomerServicePage *>(window->page());
    }

    // Searches the page's whole widget tree and gives null when nothing has both this type and
    // this name, so the tests also use it to wait for the dialog to come and go.
    template <typename T>
    T *find(const QString &name) const
    {
        return page->findChild<T *>(name);
    }

    // Matches the accessible name, not the object name. The first match wins, and null means there
    // is none. Passing the dialog as `in` keeps buttons elsewhere on the page out of the search.
    QAbstractButton *button(QWidget *in, const QString &name) const
    {
        for (QAbstractButton *b : in->findChildren<QAbstractButton *>()) {
            if (b->accessibleName() == name)
                return b;
        }
        return nullptr;
    }

    void tap(const QString &url) { page->state().handleLinkTap(url); }

    QTemporaryDir desktop;
    FakePlatform platform;
    std::unique_ptr<AppWindow> window;
    CustomerServicePage *page = nullptr;
};

// Takes a picture of the whole top-level window, even when given a child, and does nothing unless
// TORVANE_SHOTS is set. The result of the write is dropped, so a failed one does not fail the
// test.
void save(QWidget *widget, const QString &name)
{
    if (const QByteArray folder = qgetenv("TORVANE_SHOTS"); !folder.isEmpty())
        widget->window()->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

} // namespace

class ChatDownloadViewTest : public QObject
{
    Q_OBJECT
private slots:
    void serverWordsInTheStatusAreText();
    void dialogStripAndBar();
    void dialogLeftWithCancelStartsNothing();
};

void ChatDownloadViewTest::serverWordsInTheStatusAreText()
{
    ChatServerDouble server;
    const QString refusal = QStringLiteral("<b>客服已满</b><img src=\"http://127.0.0.1:1/x.png\">");
    // Set before the window is built, because the window starts connecting without any further
    // call.
    server.sessionRefusal = QJsonObject{{"code", 3}, {"message", refusal}};
    ChatWindow chat(server);
    QTRY_VERIFY(!chat.page->state().isConnecting());
    QCOMPARE(chat.page->state().statusText(), refusal);
    auto *status = chat.find<QLabel>("statusText");
    // QLabel::text() gives back the raw string even when its markup is rendered, so comparing the
    // text alone would not show that the tags stay literal. The format check does.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(status->text(), refusal);
    QLabel *banner = chat.find<QWidget>("failureBanner")->findChildren<QLabel *>().last();
    QCOMPARE(banner->textFormat(), Qt::PlainText);
    QCOMPARE(banner->text(), refusal);
    save(chat.page, "chat-plain-status.png");
}

void ChatDownloadViewTest::dialogStripAndBar()
{
    ChatServerDouble server;
    ChatWindow chat(server);
    QTRY_VERIFY(chat.page->state().isSessionReady());
    FakeHttpServer files;
    FileHost host;
    // 600 KiB in 16 KiB chunks makes 38 chunks, the last one half full. At 10ms apart they take
    // over a third of a second, which leaves time to see the strip at work.
    host.content = download_fixture::contentOf(600 * 1024);
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 10ms;
    host.serveOn(files);

    // The escapes are the UTF-8 bytes of 说明, and the dialog has to show the decoded name.
    chat.tap(files.url("files/%E8%AF%B4%E6%98%8E.pdf"));
    QTRY_VERIFY(chat.find<QWidget>(download_dialog::kCardName));
    QWidget *dialog = chat.find<QWidget>(download_dialog::kCardName);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>("downloadFileName")->text(), QStringLiteral("说明.pdf"));
    QCOMPARE(dialog->findChild<QLabel *>("downloadFileSize")->text(), QStringLiteral("文件大小：600.0KB"));
    QCOMPARE(dialog->findChild<QLabel *>(download_dialog::kFolderName)->accessibleName(),
             QDir::toNativeSeparators(chat.desktop.path()));
    save(chat.page, "chat-download-dialog.png");

    chat.button(dialog, "立即下载")->click();
    auto *strip = chat.page->findChild<DownloadStrip *>();
    QTRY_VERIFY(strip->isVisible());
    QCOMPARE(strip->fileNameText(), QStringLiteral("说明.pdf"));
    QTRY_VERIFY(chat.page->state().downloads().downloadedBytes() > 0);
    QTRY_VERIFY(strip->statusText().endsWith("%"));
    save(chat.page, "chat-download-strip.png");

    // The strip hides when the download ends, so the file is read only after this wait. The bar is
    // then checked without waiting: it has to be up by the time the strip is gone.
    QTRY_VERIFY(!strip->isVisible());
    const QString saved = QDir(chat.desktop.path()).filePath("说明.pdf");
    QCOMPARE(download_fixture::fileSha256Hex(saved), download_fixture::sha256Hex(host.content));
    auto *bar = chat.page->findChild<ChatMessageBarView *>();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->text(), "文件已保存：" + QDir::toNativeSeparators(saved));
    QVERIFY(bar->actionButton());
    QCOMPARE(bar->actionButton()->text(), QStringLiteral("打开目录"));
    save(chat.page, "chat-download-saved.png");

    // A second file is cancelled from the strip: the strip goes and nothing stays on the Desktop.
    chat.tap(files.url("files/second.bin"));
    QTRY_VERIFY(chat.find<QWidget>(download_dialog::kCardName));
    chat.button(chat.find<QWidget>(download_dialog::kCardName), "立即下载")->click();
    QTRY_VERIFY(chat.page->state().downloads().downloadedBytes() > 0);
    strip->cancelButton()->click();
    // No wait here or below: the click itself has to hide the strip and clear away the unfinished
    // file before it returns.
    QVERIFY(!strip->isVisible());
    QCOMPARE(QDir(chat.desktop.path()).entryList(QDir::Files), QStringList{"说明.pdf"});
}

void ChatDownloadViewTest::dialogLeftWithCancelStartsNothing()
{
    ChatServerDouble server;
    ChatWindow chat(server);
    QTRY_VERIFY(chat.page->state().isSessionReady());
    FakeHttpServer files;
    FileHost host;
    host.content = "x";
    host.serveOn(files);
    chat.tap(files.url("files/a.zip"));
    QTRY_VERIFY(chat.find<QWidget>(download_dialog::kCardName));
    // Counted once the dialog is open, so only a request made after this point, by the cancel,
    // would change the number.
    const qsizetype requests = files.requests().size();
    chat.button(chat.find<QWidget>(download_dialog::kCardName), "取消")->click();
    QTRY_VERIFY(!chat.find<QWidget>(download_dialog::kCardName));
    QVERIFY(!chat.page->state().downloads().isDownloading());
    QVERIFY(!chat.page->findChild<DownloadStrip *>()->isVisible());
    QCOMPARE(files.requests().size(), requests);
}

QTEST_MAIN(ChatDownloadViewTest)
#include "tst_chat_download_view.moc"
