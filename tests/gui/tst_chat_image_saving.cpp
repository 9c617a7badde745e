// "保存图片" through the real chat window: the system's folder dialog and the bar at the bottom.
#include "pages/chat_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/chat/chat_message_bar_view.h"
#include "gui/chat/customer_service_page.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QByteArray kPicture = QByteArrayLiteral("\x89PNG\r\n\x1a\n-saved-from-the-window");

// Answers the folder dialog as soon as it is open: `folder`, or cancel when it is empty. Gives the
// dialog's title back.
std::shared_ptr<QString> answerFolderDialog(const QString &folder)
{
    auto title = std::make_shared<QString>();
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, title] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *title = dialog->windowTitle();
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            // Typed in as a user would: selecting the folder instead moves the dialog to its parent and
            // waits for that listing, which a busy machine may not have read when the dialog is accepted.
            auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(typed);
            dialog->setDirectory(folder);
            typed->setText(folder);
            QMetaObject::invokeMethod(dialog, "accept");
        }
        poll->deleteLater();
    });
    poll->start();
    return title;
}

ChatMessageBarView *shownBar(QWidget *page)
{
    const QList<ChatMessageBarView *> bars = page->findChildren<ChatMessageBarView *>();
    for (ChatMessageBarView *bar : bars) {
        if (bar->isVisible())
            return bar;
    }
    return nullptr;
}

} // namespace

class ChatImageSavingTest : public QObject
{
    Q_OBJECT
private slots:
    void savedThroughTheWindow_data();
    void savedThroughTheWindow();
};

void ChatImageSavingTest::savedThroughTheWindow_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("saved");
    QTest::newRow("saved: the usual colours") << 200 << true;
    QTest::newRow("failed: on red") << 404 << false;
}

void ChatImageSavingTest::savedThroughTheWindow()
{
    QFETCH(int, status);
    QFETCH(bool, saved);
    ChatServerDouble chat;
    FakeHttpServer images;
    images.setHandler([status](const RecordedRequest &) {
        return CannedReply::withContentType("image/png", kPicture, status);
    });
    FakePlatform platform;
    ChatTiming timing;
    timing.pollPeriod = 1h;
    AppContext context{platform, chat.settings(), {}, timing};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({"--cs", "--device=DEV"}), context);
    auto *page = qobject_cast<CustomerServicePage *>(window->page());
    QVERIFY(page);
    QTRY_VERIFY(window->isVisible());

    QTemporaryDir folder;
    const auto title = answerFolderDialog(folder.path());
    page->state().saveImageToLocal(images.url(QStringLiteral("window/%1/photo").arg(status)));
    QTRY_VERIFY(shownBar(page));
    QCOMPARE(*title, QStringLiteral("选择图片保存目录"));
    ChatMessageBarView *bar = shownBar(page);
    const QString path = QDir::toNativeSeparators(folder.filePath(QStringLiteral("photo.png")));
    QCOMPARE(bar->text(), saved ? QStringLiteral("图片已保存：") + path : QStringLiteral("保存失败：HTTP 404"));
    QCOMPARE(bar->isError(), !saved);
    QCOMPARE(bar->grab().toImage().pixelColor(bar->width() / 2, 2) == QColor(0xD3, 0x2F, 0x2F), !saved);
    QCOMPARE(QFile::exists(path), saved);
    // At the bottom of the window, across it.
    QCOMPARE(bar->geometry().bottom(), page->height() - 13);
    QVERIFY(bar->width() > page->width() / 2);
    // And gone after its time.
    QTRY_VERIFY_WITH_TIMEOUT(!shownBar(page), 6000);
}

QTEST_MAIN(ChatImageSavingTest)
#include "tst_chat_image_saving.moc"
