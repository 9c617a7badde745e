// The input bar as the user meets it: real widgets offscreen, real key events, the real clipboard,
// and the page talking to the chat and storage doubles over HTTP.
#include "core/async_test_support.h"
#include "pages/home_fakes.h"
#include "pages/upload_fakes.h"

#include "gui/chat/chat_text_box.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/emoji_picker.h"
#include "gui/chat/input_bar.h"
#include "gui/chat/pending_file_card.h"
#include "gui/chat/region_selector.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The doubles are the base class and so are destroyed after the members: the page never outlives
// the servers it talks to.
struct Bar : UploadDoubles
{
    Bar()
    {
        ChatTiming timing;
        // Longer than any test runs, so no repeated poll comes in while a test is counting
        // requests or messages.
        timing.pollPeriod = 1h;
        timing.requestTimeout = 3000ms;
        timing.composer.upload = {3000ms, 3000ms};
        // Pictures the composer stores itself go to a folder that disappears with the fixture.
        timing.composer.temporaryFolder = tempDir.path();
        // The two waits before a capture are cut short to keep the capture test quick.
        timing.captureAfterHide = 10ms;
        timing.captureAfterFullScreen = 10ms;
        page = std::make_unique<CustomerServicePage>("DEV", "13800138000", "专业版", "shop.example.com", "windows",
                                                     true, platform, chat.settings(), timing);
        page->resize(900, 700);
        page->show();
    }

    InputBar *bar() const { return page->inputBar(); }
    ChatTextBox *box() const { return bar()->textBox(); }
    CustomerServicePageState &state() const { return page->state(); }

    // Creates a file as the user would have it, outside the composer's temporary folder. The file
    // is closed on return, so its bytes are on disk before the path is used.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(userDir.path()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Reads the kinds of message back from what the server received, in the order recorded, so it
    // proves the requests themselves and not just the page's list.
    QStringList sentTypes() const
    {
        QStringList types;
        for (const RecordedRequest &request : requestsTo(kSendPath))
            types.append(QJsonDocument::fromJson(request.body).object().value("content_type").toString());
        return types;
    }

    QTemporaryDir tempDir;
    QTemporaryDir userDir;
    FakePlatform platform;
    // Declared last and therefore destroyed first, while the platform and both folders still
    // exist.
    std::unique_ptr<CustomerServicePage> page;
};

// The word "picture" stands for a small green image; any other string is put on the clipboard as
// text. This lets the table in keys_data() describe both with one string column.
void putOnClipboard(const QString &what)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (what == QLatin1String("picture")) {
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::green);
        clipboard->setImage(picture);
    } else {
        clipboard->setText(what);
    }
}

QStringList menuItems(ChatTextBox *box)
{
    // The caller owns the menu that createMenu() returns, so it is held here until the texts are
    // read.
    std::unique_ptr<QMenu> menu(box->createMenu(nullptr));
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

class InputBarTest : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void menuItems_data();
    void menuItems();
    void pasteFromTheMenuTakesAPicture();
    void dropKeepsTheFirstFileOnly();
    void captureButtonLeavesTheRegionPending();
    void boxGrowsFromThreeToSixLines();
    void emojiGridHasNineColumns();
    void everyEmojiIsInSight_data();
    void everyEmojiIsInSight();
};

void InputBarTest::keys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pendingPicture");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("boxAfterwards");
    QTest::addColumn<bool>("pendingAfterwards");
    const int none = Qt::NoModifier;
    // Enter on blank text sends nothing and does not clear the box either: the three spaces stay.
    QTest::newRow("Enter on a blank box") << "   " << false << "" << int(Qt::Key_Return) << none << QStringList()
                                          << "   " << false;
    // One key press gives two messages, the picture first, and afterwards both the box and the
    // pending file are empty.
    QTest::newRow("Enter with a picture and text") << "look at this" << true << "" << int(Qt::Key_Return) << none
                                                   << QStringList{"image", "text"} << "" << false;
    QTest::newRow("Shift+Enter breaks the line") << "line one" << false << "" << int(Qt::Key_Return)
                                                << int(Qt::ShiftModifier) << QStringList() << "line one\n" << false;
    // Key_Enter on the keypad is a different key from Key_Return. It is left to the text box,
    // which breaks the line.
    QTest::newRow("keypad Enter is not ours") << "a" << false << "" << int(Qt::Key_Enter)
                                             << int(Qt::KeypadModifier) << QStringList() << "a\n" << false;
    // Pasting a picture only makes it pending; nothing goes out and no text appears until the user
    // sends.
    QTest::newRow("Ctrl+V with a picture") << "" << false << "picture" << int(Qt::Key_V)
                                           << int(Qt::ControlModifier) << QStringList() << "" << true;
    QTest::newRow("Ctrl+V with text") << "" << false << "剪贴板的字" << int(Qt::Key_V) << int(Qt::ControlModifier)
                                      << QStringList() << "剪贴板的字" << false;
}

void InputBarTest::keys()
{
    QFETCH(QString, typed);
    QFETCH(bool, pendingPicture);
    QFETCH(QString, clipboard);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, sent);
    QFETCH(QString, boxAfterwards);
    QFETCH(bool, pendingAfterwards);
    Bar b;
    // Keys wait for the session, as sending depends on it.
    QTRY_VERIFY(b.state().isSessionReady());
    QTRY_VERIFY(b.bar()->isVisible());
    // The clipboard is shared by the whole process, so what an earlier row left there must go.
    QGuiApplication::clipboard()->clear();
    if (!clipboard.isEmpty())
        putOnClipboard(clipboard);
    if (pendingPicture) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString path = QDir(b.userDir.path()).filePath(QStringLiteral("shot.png"));
        QVERIFY(picture.save(path));
        // The picture takes the same way in as a dropped file. The card has to be visible before
        // the key is pressed, or Enter could arrive with nothing pending.
        b.state().composer().handleDroppedFile(path);
        QTRY_VERIFY(b.bar()->pendingCard()->isVisible());
    }
    b.box()->setFocus();
    QTest::keyClicks(b.box(), typed);
    // Sending works from the state, so the typed text must have arrived there before the key under
    // test.
    QCOMPARE(b.state().textController().text(), typed);

    // The table stores key and modifiers as plain int columns; they are turned back into Qt's
    // types here.
    QTest::keyClick(b.box(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (sent.isEmpty()) {
        // A request that should not happen cannot be waited for, so a short time is allowed to
        // pass before counting none.
        letPass(50ms);
        QCOMPARE(b.requestsTo(UploadDoubles::kSendPath).size(), 0);
    } else {
        QTRY_COMPARE(b.state().messages().size(), sent.size());
        // The messages may be listed while their upload or request is still running. The final
        // checks need both to be over.
        QTRY_VERIFY(!b.state().isUploading() && !b.state().isSending());
    }
    QCOMPARE(b.sentTypes(), sent);
    QCOMPARE(b.box()->toPlainText(), boxAfterwards);
    QCOMPARE(b.state().composer().pendingFile().has_value(), pendingAfterwards);
    QCOMPARE(b.bar()->pendingCard()->isVisible(), pendingAfterwards);
    if (pendingAfterwards)
        QCOMPARE(b.bar()->pendingCard()->thumbnailKind(), QStringLiteral("picture"));
}

void InputBarTest::menuItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QStringList>("items");
    // Paste is offered even when the clipboard is empty; select-all needs text in the box, and cut
    // and copy need a selection.
    QTest::newRow("empty box, empty clipboard") << "" << false << QStringList{"粘贴"};
    QTest::newRow("text, nothing selected") << "你好" << false << QStringList{"粘贴", "全选"};
    QTest::newRow("text selected") << "你好" << true << QStringList{"剪切", "复制", "粘贴", "全选"};
}

void InputBarTest::menuItems()
{
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(QStringList, items);
    Bar b;
    QGuiApplication::clipboard()->clear();
    b.box()->setPlainText(text);
    if (selectAll)
        b.box()->selectAll();
    // Inside the class the plain name means this test method, so the helper needs the global scope
    // operator.
    QCOMPARE(::menuItems(b.box()), items);
}

void InputBarTest::pasteFromTheMenuTakesAPicture()
{
    Bar b;
    QTRY_VERIFY(b.state().isSessionReady());
    putOnClipboard(QStringLiteral("picture"));
    std::unique_ptr<QMenu> menu(b.box()->createMenu(nullptr));
    // The box is empty, so paste is the first entry, as the first row of menuItems_data() shows.
    menu->actions().at(0)->trigger();
    QVERIFY(b.state().composer().pendingFile().has_value());
    // A picture from the clipboard has no file of its own, so the composer has written one and
    // knows it as temporary.
    QVERIFY(b.state().composer().isTemporaryPicture(*b.state().composer().pendingFile()));
    QCOMPARE(b.box()->toPlainText(), QString());

    putOnClipboard(QStringLiteral("只是文字"));
    // The picture must be dropped before pasting again, otherwise the last check could not tell
    // that pasting text leaves no pending file.
    b.state().composer().cancelPendingFile();
    // The box is still empty at this point, which keeps paste at index 0 in the new menu.
    menu.reset(b.box()->createMenu(nullptr));
    menu->actions().at(0)->trigger();
    QCOMPARE(b.box()->toPlainText(), QStringLiteral("只是文字"));
    QVERIFY(!b.state().composer().pendingFile().has_value());
}

void InputBarTest::dropKeepsTheFirstFileOnly()
{
    Bar b;
    QTRY_VERIFY(b.state().isSessionReady());
    QTRY_VERIFY(b.bar()->isVisible());
    const QList<QUrl> urls{QUrl::fromLocalFile(b.writeFile("one.pdf", "1")),
                           QUrl::fromLocalFile(b.writeFile("two.pdf", "2")),
                           QUrl::fromLocalFile(b.writeFile("three.pdf", "3"))};
    // The events only point to this data, so it has to live until the drop has been delivered.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = b.bar()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the drag state can be checked at once. Entering
    // sets it and the drop must clear it.
    QApplication::sendEvent(b.bar(), &enter);
    QVERIFY(b.state().composer().isDragOver());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.bar(), &drop);
    QVERIFY(!b.state().composer().isDragOver());
    // Three files are dropped and the first becomes pending; the other two are ignored, not
    // queued.
    QCOMPARE(b.state().composer().pendingFile(), std::optional<QString>(urls.first().toLocalFile()));
    QCOMPARE(b.bar()->pendingCard()->nameText(), QStringLiteral("one.pdf"));
    QCOMPARE(b.bar()->pendingCard()->thumbnailKind(), QStringLiteral("document"));
}

void InputBarTest::captureButtonLeavesTheRegionPending()
{
    Bar b;
    QTRY_VERIFY(b.state().isSessionReady());
    QTRY_VERIFY(b.bar()->isVisible());
    QImage screen(600, 400, QImage::Format_RGB32);
    screen.fill(Qt::red);
    // Replaces the real screen with an even red picture, so the content of the captured region is
    // known.
    b.page->captureSources.grabScreen = [screen] { return screen; };

    QTest::mouseClick(b.bar()->captureButton(), Qt::LeftButton);
    // The capture counts as running from the click itself, before the window has hidden. The
    // disabled button keeps a second capture from starting meanwhile.
    QVERIFY(b.state().isCapturing());
    QVERIFY(!b.bar()->captureButton()->isEnabled());
    RegionSelector *selector = nullptr;
    // The selector is created only after the delays, so each retry searches for it again.
    QTRY_VERIFY((selector = b.page->findChild<RegionSelector *>()) && selector->isVisible());
    // The drag from (10, 10) to (110, 60) spans 100 by 50. The pixel read further down, (50, 25),
    // is the middle of a region that size.
    QTest::mousePress(selector, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(selector, QPoint(110, 60));
    QTest::mouseRelease(selector, Qt::LeftButton, {}, QPoint(110, 60));
    QTRY_VERIFY(selector->confirmButton()->isVisible());
    QTest::mouseClick(selector->confirmButton(), Qt::LeftButton);

    QTRY_VERIFY(!b.state().isCapturing());
    QVERIFY(b.bar()->captureButton()->isEnabled());
    // Selecting a region takes the page to full screen, so the end of the capture must also bring
    // it back.
    QVERIFY(!b.page->isFullScreen());
    const std::optional<QString> pending = b.state().composer().pendingFile();
    QVERIFY(pending.has_value());
    QVERIFY(b.state().composer().isTemporaryPicture(*pending));
    QCOMPARE(QImage(*pending).pixel(50, 25), qRgb(255, 0, 0));
    QTRY_VERIFY(b.bar()->pendingCard()->isVisible());
    QCOMPARE(b.bar()->pendingCard()->thumbnailKind(), QStringLiteral("picture"));
}

void InputBarTest::boxGrowsFromThreeToSixLines()
{
    Bar b;
    QTRY_VERIFY(b.box()->isVisible());
    // Taken while the box is empty, this is the smallest height; two lines of text must not change
    // it.
    const int threeLines = b.box()->height();
    QCOMPARE(b.box()->visibleLines(), 3);
    b.box()->setPlainText(QStringLiteral("1\n2"));
    QCOMPARE(b.box()->height(), threeLines);
    b.box()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    // The box grows once the new text is laid out, hence the wait.
    QTRY_COMPARE(b.box()->visibleLines(), 6);
    const int sixLines = b.box()->height();
    QVERIFY(sixLines > threeLines);
    // Nine lines exceed the limit: the height stays at six and the rest is reached by scrolling.
    b.box()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    QCOMPARE(b.box()->visibleLines(), 6);
    QCOMPARE(b.box()->height(), sixLines);
    QCOMPARE(b.box()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

void InputBarTest::emojiGridHasNineColumns()
{
    Bar b;
    QTRY_VERIFY(b.state().isSessionReady());
    QTest::mouseClick(b.bar()->emojiButton(), Qt::LeftButton);
    QTRY_VERIFY(b.bar()->emojiPicker()->isVisible());
    EmojiPicker *picker = b.bar()->emojiPicker();
    QCOMPARE(picker->height(), EmojiPicker::kHeight);
    // Cells are numbered from 1, row by row: 1 to 9 in the first row, 10 below 1, and 19 to 27 in
    // the third.
    const QRect first = picker->cellRect(1);
    QCOMPARE(first.width(), first.height());
    QCOMPARE(picker->cellRect(9).y(), first.y());
    // right() is the last pixel inside the cell, so the next one starts at right() + 1 plus the
    // gap: a cell 30 wide at x = 0 ends at 29, and its neighbour begins at 30 + kGap.
    QCOMPARE(picker->cellRect(2).x(), first.right() + 1 + EmojiPicker::kGap);
    QCOMPARE(picker->cellRect(10).topLeft(), QPoint(first.x(), first.bottom() + 1 + EmojiPicker::kGap));
    QCOMPARE(picker->cellRect(27).y(), picker->cellRect(19).y());

    // A click into the text box closes it.
    QTest::mouseClick(b.box()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(!b.bar()->emojiPicker()->isVisible());
}

void InputBarTest::everyEmojiIsInSight_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("narrowest window") << 700;
    QTest::newRow("opening size") << 850;
    QTest::newRow("wide window") << 1366;
}

void InputBarTest::everyEmojiIsInSight()
{
    QFETCH(int, windowWidth);
    Bar b;
    // Sized before the picker opens, so its grid is laid out for the width under test.
    b.page->resize(windowWidth, 620);
    QTRY_VERIFY(b.state().isSessionReady());
    QTest::mouseClick(b.bar()->emojiButton(), Qt::LeftButton);
    EmojiPicker *picker = b.bar()->emojiPicker();
    QTRY_VERIFY(picker->isVisible());
    // Laid out at the window's width: the picker spans the bar, the bar most of the window.
    QTRY_COMPARE(picker->width(), b.bar()->width());
    // Equal widths alone would also hold for a bar that had collapsed together with its picker.
    QVERIFY(b.bar()->width() > windowWidth / 2);
    QCOMPARE(picker->height(), EmojiPicker::kHeight);
    // Nothing to scroll to: every cell is whole inside what the picker shows.
    const QRect shown = picker->viewport()->geometry();
    for (int number = 1; number <= ChatComposer::kEmojiCount; ++number) {
        const QRect cell = picker->cellRect(number);
        // cellRect() is in the grid's coordinates, while the viewport's geometry is in the
        // picker's, so the cell's corner is mapped before comparing.
        const QRect inPicker(picker->grid()->mapTo(picker, cell.topLeft()), cell.size());
        QVERIFY2(shown.contains(inPicker), qPrintable(QStringLiteral("cell %1 at %2,%3 %4x%5 outside %6x%7")
                                                          .arg(number)
                                                          .arg(inPicker.x())
                                                          .arg(inPicker.y())
                                                          .arg(inPicker.width())
                                                          .arg(inPicker.height())
                                                          .arg(shown.width())
                                                          .arg(shown.height())));
        // visibleRegion() also accounts for clipping by the widgets around the grid, which the
        // rectangle test above cannot see. Nothing may be left of the cell once the visible part
        // is taken away.
        QVERIFY(QRegion(cell).subtracted(picker->grid()->visibleRegion()).isEmpty());
    }
    // Fitting all cells must not be achieved by shrinking them: each has to stay at least 24
    // pixels wide.
    QVERIFY(picker->cellRect(1).width() >= 24);
}

QTEST_MAIN(InputBarTest)
#include "tst_input_bar.moc"
