// The conversation as a user meets it: real widgets offscreen, real mouse events.
#include "core/fake_http_server.h"
#include "gui/chat/conversation_accessible.h"
#include "gui/chat/cs_network_image.h"
#include "gui/chat/image_viewer.h"
#include "gui/chat/message_canvas.h"
#include "gui/chat/message_list.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QClipboard>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

using namespace std::chrono_literals;
using message_rules::BubbleKind;
// Drives the message list through real widgets: a test builds a window, hands it a whole
// conversation with setConversation, then clicks, drags, types or queries the accessible tree and
// compares what the canvas, signals, clipboard or announcer report. The canvas counts rows per
// message and pieces within a row, and the tests address both by index. Picture tests start their
// own local server first and pass its base address to the window. Much of what follows an input
// arrives through the event loop, so those results are polled with the QTRY macros rather than
// compared at once.
Q_DECLARE_METATYPE(message_rules::BubbleKind)
Q_DECLARE_METATYPE(QAccessible::Role)

namespace {

// The .test domain is reserved and never resolves, so a picture under this base cannot load. Tests
// that need a loaded picture pass a PictureServer's base instead. Paths such as /files/a1 are
// joined to it, which is why it has no trailing slash.
const QString kBase = QStringLiteral("http://chat.test:3000");

// Goes through CsMessage::fromJson, so tests state a message as JSON fields and can leave out any
// field whose absence matters, such as created_at or sender_type.
CsMessage message(const QJsonObject &json)
{
    return CsMessage::fromJson(json);
}

// Without a time, created_at is sent as an empty string. Such a row gets no time separator, so its
// text is piece 0 and it is a single child of the accessible list.
CsMessage text(const QString &sender, const QString &content, const QString &createdAt = {})
{
    return message({{"sender_type", sender}, {"content", content}, {"created_at", createdAt}});
}

// A window of the chat's size holding only the list, so bubbles are as wide as in the real window.
struct ListWindow
{
    // Shows the window at once, but tests still wait for exposed() before they rely on visibility,
    // positions or mouse events.
    explicit ListWindow(const QString &chatBaseUrl = kBase)
    {
        // Bubble limits are measured against this width: 45 % of 850 is 382.5 px. The viewer's
        // expected size is derived from it too.
        window.resize(850, 620);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new MessageList(chatBaseUrl, &window);
        layout->addWidget(list);
        canvas = list->canvas();
        window.show();
    }

    // Spins the event loop until the platform reports the window as exposed, and gives false on
    // timeout, which the tests turn into a failure.
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }

    // The viewport point of a character, with its row scrolled into sight.
    QPoint at(qsizetype row, int piece, int offset)
    {
        // Scrolling has to come before rowOrigin is read: the origin is relative to the viewport
        // and moves with the scroll bar. For the same reason a point taken earlier is stale once
        // another call has scrolled the list.
        canvas->ensureRowVisible(row);
        return (canvas->rowOrigin(row) + canvas->row(row).pointOf(piece, offset)).toPoint();
    }
    // Takes a rectangle in the row's own coordinates, such as bubbleRect() or fileCardRect(), and
    // gives its centre in the viewport. As in at(), the row is scrolled into sight before its
    // origin is read.
    QPoint centreOf(qsizetype row, QRectF rect)
    {
        canvas->ensureRowVisible(row);
        return (canvas->rowOrigin(row) + rect.center()).toPoint();
    }
    // Mouse events for painted content go to the viewport, while key events go to the canvas
    // itself.
    QWidget *viewport() const { return canvas->viewport(); }

    // The list is a child of the window, and the viewer is looked up among the window's children
    // as well. Both pointers below are therefore valid only as long as this member lives.
    QWidget window;
    MessageList *list = nullptr;
    MessageCanvas *canvas = nullptr;
};

// Every request is answered with a PNG of this size, `delay` after it came.
struct PictureServer
{
    // The image is encoded once into png and the handler reads it from there for every request.
    // The handler captures this, so the server must stay where it was built; it is not to be
    // copied or moved.
    explicit PictureServer(QSize size, std::chrono::milliseconds delay = {})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The buffer writes straight into the member, so the encoded bytes are in png as soon as
        // save returns.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.setHandler([this, delay](const RecordedRequest &) {
            CannedReply reply = CannedReply::withContentType("image/png", png);
            reply.delay = delay;
            return reply;
        });
    }
    // Drops the last character of the server's address, so that paths beginning with a slash, like
    // /u/a.png, can be appended just as they are to kBase.
    QString base() const { return server.url().chopped(1); }

    // Declared before the server, and so destroyed after it: the handler never outlives the bytes
    // it sends.
    QByteArray png;
    FakeHttpServer server;
};

// Finds a popup by object name below its owner. The search is repeated on every poll, because the
// menu may be created only after the click has been handled. Gives null if none is visible before
// the wait times out, so callers check the result before using it.
QMenu *openMenu(QWidget *owner, const QString &name)
{
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = owner->findChild<QMenu *>(name)) && menu->isVisible(); }))
        return nullptr;
    return menu;
}

// Picks an entry by its exact visible text and clicks the middle of its drawn area, so the menu
// goes through its own mouse handling instead of having the action triggered directly.
void choose(QMenu *menu, const QString &entry)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == entry) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    // QFAIL records the failure but returns only from this helper; the calling test goes on to its
    // next statement.
    QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
}

// The conversation's node as a screen reader reaches it: a child of the list by index, then of that child.
QAccessibleInterface *accessibleAt(MessageCanvas *canvas, const QList<int> &path)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(canvas);
    for (int index : path) {
        if (!node || index >= node->childCount())
            return nullptr;
        node = node->child(index);
    }
    return node;
}

// What the conversation tells assistive tools, recorded for as long as it lives. The offscreen platform has
// no reader, so Qt drops every event before an update handler could see it; the conversation's own
// announcer is where they are taken instead.
struct AccessibilityEvents
{
    struct Event
    {
        QAccessible::Event type;
        QString name;
        bool operator==(const Event &) const = default;
    };
    // Qt Test finds this overload by argument-dependent lookup and prints both lists when a
    // comparison fails. It frees the text with delete[], hence qstrdup.
    friend char *toString(const std::vector<Event> &events)
    {
        QStringList shown;
        for (const Event &event : events)
            shown.append(QStringLiteral("%1 \"%2\"").arg(int(event.type), 0, 16).arg(event.name));
        return qstrdup(qPrintable(shown.join(QStringLiteral(", "))));
    }

    explicit AccessibilityEvents(MessageCanvas *watched)
    {
        canvas = watched;
        // The record is static and outlives each recorder, so entries from an earlier test would
        // otherwise still be there.
        recorded.clear();
        previous = conversation_accessible::setAnnouncer(&AccessibilityEvents::record);
    }
    ~AccessibilityEvents() { conversation_accessible::setAnnouncer(previous); }

    static void record(QAccessibleEvent *event)
    {
        // An event may concern the list itself, a row or a link inside a row. Climbing the parents
        // until the watched canvas is found accepts all three and drops events from other widgets.
        QAccessibleInterface *node = event->accessibleInterface();
        QAccessibleInterface *owner = node;
        while (owner && owner->object() != canvas)
            owner = owner->parent();
        if (owner)
            recorded.push_back({event->type(), node->text(QAccessible::Name)});
    }

    conversation_accessible::Announcer previous = nullptr;
    // A guarded pointer, which turns null by itself if the canvas is destroyed while the recorder
    // is still installed.
    static inline QPointer<MessageCanvas> canvas;
    static inline std::vector<Event> recorded;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test of its own but fills the table for the one it is named after. Each test builds its
// own window, so what carries over between them is limited to process-wide things such as the
// clipboard.
class MessageListTest : public QObject
{
    Q_OBJECT
private slots:
    void connectingAndEmpty();
    void kindsSeparatorsAndSides();
    void taps_data();
    void taps();
    void markupStaysText();
    void selectionAcrossBubblesIsCopied();
    void appendingKeepsTheSelection();
    void thumbnailTakesItsPicturesHeight_data();
    void thumbnailTakesItsPicturesHeight();
    void thumbnailOpensTheViewer();
    void thumbnailMenuSaves();
    void scrollsToTheEnd();
    void followsTheNewestFromTheBottomOnly_data();
    void followsTheNewestFromTheBottomOnly();
    void accessibleRows_data();
    void accessibleRows();
    void accessibleActions_data();
    void accessibleActions();
    void accessibleArrivals();
    void accessiblePictureSettles_data();
    void accessiblePictureSettles();
    void keyboardReachesLinksCardsAndPictures();
};

// Checks which page the list shows for each combination: connecting with no messages, connecting
// with some, connected with none, and connected with some. Messages always win over the connecting
// page.
void MessageListTest::connectingAndEmpty()
{
    ListWindow list;
    QVERIFY(list.exposed());
    list.list->setConversation(true, {});
    QCOMPARE(list.list->currentWidget()->objectName(), QStringLiteral("messageListConnecting"));
    // Connecting again keeps a conversation in sight.
    list.list->setConversation(true, {text("user", "hi")});
    QCOMPARE(list.list->currentWidget(), list.canvas);
    list.list->setConversation(false, {});
    QWidget *empty = list.list->currentWidget();
    QCOMPARE(empty->objectName(), QStringLiteral("messageListEmpty"));
    QStringList texts;
    // Only labels really on screen count; isVisible is true just when the label and all its
    // parents are shown, so the window has to be exposed first.
    for (QLabel *label : empty->findChildren<QLabel *>())
        if (label->isVisible())
            texts.append(label->text());
    QVERIFY(texts.contains(QStringLiteral("客服已就绪，请输入您的问题")));
    QVERIFY(texts.contains(QStringLiteral("也可以查看右侧展示内容了解更多")));
    list.list->setConversation(false, {text("user", "hi")});
    QCOMPARE(list.list->currentWidget(), list.canvas);
}

// One message per kind of bubble, with expectations by row index in the lists below. The message
// order matters, because a separator depends on the times of the messages before it.
void MessageListTest::kindsSeparatorsAndSides()
{
    ListWindow list;
    QVERIFY(list.exposed());
    const QList<CsMessage> messages{
        text("user", "早上好", "2023-03-07 09:05:00"),
        text("service", "您好", "2023-03-07 09:09:59"),
        message({{"sender_type", "system"}, {"content", "会话已转接"}, {"created_at", "2023-03-07 09:15:00"}}),
        message({{"sender_type", "service"}, {"content", "x"}, {"is_recalled", 1}, {"created_at", "2023-03-07 09:15:10"}}),
        message({{"sender_type", "service"}, {"content_type", "system"}, {"content", "内部"}}),
        message({{"sender_type", "service"}, {"content_type", "shake"}}),
        message({{"content_type", "image"}, {"content", "/uploads/a.png"}}),
        message({{"sender_type", "service"}, {"content_type", "file"}, {"content", "/files/k/setup.exe"}}),
    };
    list.list->setConversation(false, messages);
    const QList<BubbleKind> kinds{BubbleKind::Text, BubbleKind::Text, BubbleKind::SystemNotice, BubbleKind::Recalled,
                                  BubbleKind::Hidden, BubbleKind::Shake, BubbleKind::Image, BubbleKind::File};
    // The first timed message gets a separator, cut to the minute. The second comes 4 min 59 s
    // later and gets none. The third comes 5 min 1 s after the second and gets one, the fourth 10
    // s later none. Messages without a time have no separator either.
    const QStringList separators{"2023-03-07 09:05", "", "2023-03-07 09:15", "", "", "", "", ""};
    // A hidden message still has a row, so row indexes and message indexes stay equal; its row
    // merely has no height.
    QCOMPARE(list.canvas->rowCount(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MessageRow &row = list.canvas->row(i);
        QCOMPARE(row.kind(), kinds.at(i));
        // A row without a separator holds an empty optional; value_or turns that into an empty
        // string, which compares equal to the "" in the list.
        QCOMPARE(row.separator().value_or(QString()), separators.at(i));
        if (row.separator())
            QCOMPARE(row.pieceText(0), separators.at(i));
    }
    QCOMPARE(list.canvas->row(3).pieceText(0), QStringLiteral("消息已撤回"));
    QCOMPARE(list.canvas->row(4).height(), 0.0);
    QCOMPARE(list.canvas->row(5).pieceText(0), QStringLiteral("📳 发送了一个窗口抖动"));
    QCOMPARE(list.canvas->row(6).address(), kBase + "/uploads/a.png");
    QCOMPARE(list.canvas->row(7).fileName(), QStringLiteral("setup.exe"));
    // With no separator above it, the card's hint is piece 1. A separator would take piece 0 and
    // move every later index up by one.
    QCOMPARE(list.canvas->row(7).pieceText(1), QStringLiteral("点击下载"));

    // Agents speak from the left, the user from the right, notices from the middle; no bubble is wider than
    // 45 % of the window.
    const qreal middle = list.canvas->viewport()->width() / 2.0;
    QVERIFY(list.canvas->row(0).bubbleRect().left() > middle);
    QVERIFY(list.canvas->row(1).bubbleRect().right() < middle);
    QCOMPARE(list.canvas->row(2).bubbleRect().center().x(), middle);
    // A huge message is cut rather than laid out to its end.
    const CsMessage longText = text("service", QString(300000, QLatin1Char('w')));
    list.list->setConversation(false, {longText});
    QVERIFY(list.canvas->row(0).bubbleRect().width() <= 850 * 0.45);
    // Of 300000 characters the first 20000 are kept and an ellipsis is added, so the shown piece
    // is 20001 characters long.
    QCOMPARE(list.canvas->row(0).pieceText(0), QString(20000, QLatin1Char('w')) + QChar(0x2026));
}

// The first case has a full-width stop directly after the address: the expected url ends before
// it. The second expects the path joined to the base, and the original name rather than the last
// part of the path.
void MessageListTest::taps_data()
{
    QTest::addColumn<QJsonObject>("tapped");
    QTest::addColumn<bool>("onLink");  // else the file card
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::newRow("link in a sentence") << QJsonObject{{"sender_type", "service"}, {"content", QStringLiteral("请下载https://dl.example/a.zip。谢谢")}} << true
                                        << "https://dl.example/a.zip" << "";
    QTest::newRow("file card") << QJsonObject{{"sender_type", "service"}, {"content_type", "file"}, {"content", "/files/a1"},
                                              {"extra_data", QJsonObject{{"original_name", QStringLiteral("报告.pdf")}}}}
                               << false << kBase + "/files/a1" << QStringLiteral("报告.pdf");
}

// Taps first next to the bubble and then on the target, and expects exactly one linkTapped with
// the address and, for a file, its name. For a plain link the name is empty.
void MessageListTest::taps()
{
    QFETCH(QJsonObject, tapped);
    QFETCH(bool, onLink);
    QFETCH(QString, url);
    QFETCH(QString, name);
    ListWindow list;
    QVERIFY(list.exposed());
    list.list->setConversation(false, {text("user", "first"), message(tapped)});
    QSignalSpy links(list.list, &MessageList::linkTapped);
    const MessageRow &row = list.canvas->row(1);

    // A tap beside the bubble opens nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.centreOf(1, QRectF(row.bubbleRect().topLeft(), QSizeF(-4, 20))));
    QCOMPARE(links.count(), 0);
    // Three characters stand before the address, so offsets from 3 on belong to the link, and
    // offset 6 is well inside it.
    const QPoint target = onLink ? list.at(1, 0, 6) : list.centreOf(1, row.fileCardRect());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, target);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), url);
    QCOMPARE(links.at(0).at(1).toString(), name);
}

void MessageListTest::markupStaysText()
{
    ListWindow list;
    QVERIFY(list.exposed());
    const QString markup = QStringLiteral("<b>x</b>&amp;");
    list.list->setConversation(false, {text("service", markup), message({{"sender_type", "system"}, {"content", "<i>y</i>"}})});
    const MessageRow &row = list.canvas->row(0);
    // Drawn as the characters it is: as wide as the whole literal text, not as a bold "x" and an "&".
    QFont font = QApplication::font();
    // Has to be the pixel size the rows draw their text with, or the widths below cannot agree.
    font.setPixelSize(15);
    // The row's width is the advance of all 13 literal characters, rounded up to a whole pixel.
    // Interpreted markup would leave two characters and a far narrower piece.
    QCOMPARE(row.pieceRect(0).width(), std::ceil(QFontMetricsF(font).horizontalAdvance(markup)));
    list.canvas->setFocus();
    QTest::keyClick(list.canvas, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list.canvas, Qt::Key_C, Qt::ControlModifier);
    // Select all and copy join the rows with a line break, notices included, and hand out the
    // characters as they came.
    QCOMPARE(QApplication::clipboard()->text(), markup + "\n<i>y</i>");
}

// Drags from inside the first bubble into the second one and copies through the context menu. The
// two messages are one minute apart, so only the first has a time separator.
void MessageListTest::selectionAcrossBubblesIsCopied()
{
    ListWindow list;
    QVERIFY(list.exposed());
    list.list->setConversation(false, {text("user", QStringLiteral("第一条消息"), "2024-01-01 08:00"),
                                       text("service", "second message", "2024-01-01 08:01")});
    // Emptied so that the comparison further down cannot be met by text left from an earlier test.
    QApplication::clipboard()->clear();
    // Piece 0 of this row is the separator, so the message text is piece 1. Starting at offset 2
    // leaves out its first two characters. The second row has no separator and its text is piece
    // 0, where offset 6 ends just after "second".
    const QPoint from = list.at(0, 1, 2);
    const QPoint to = list.at(1, 0, 6);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, from);
    // A stop halfway makes it a drag with several moves, as a hand would do it, instead of one
    // jump to the end.
    QTest::mouseMove(list.viewport(), (from + to) / 2);
    QTest::mouseMove(list.viewport(), to);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(list.canvas->selectedText(), QStringLiteral("条消息\nsecond"));

    // The right click lands at the end of the selection and must leave it as it is, since the menu
    // copies what is selected.
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, to);
    QMenu *menu = openMenu(list.canvas, "selectionMenu");
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    choose(menu, QStringLiteral("复制"));
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("条消息\nsecond"));

    // A plain tap ends the selection; a right click then offers nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, from);
    QCOMPARE(list.canvas->selectedText(), QString());
}

// The page passes the complete conversation each time. If the old messages are still its
// beginning, the rows stay and the selection with them.
void MessageListTest::appendingKeepsTheSelection()
{
    ListWindow list;
    QVERIFY(list.exposed());
    QList<CsMessage> messages{text("user", "alpha beta")};
    list.list->setConversation(false, messages);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, list.at(0, 0, 0));
    // Offset 5 is the boundary after the last letter of "alpha", so the blank that follows is not
    // selected.
    QTest::mouseMove(list.viewport(), list.at(0, 0, 5));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.at(0, 0, 5));
    QCOMPARE(list.canvas->selectedText(), QStringLiteral("alpha"));
    messages.append(text("service", "gamma"));
    list.list->setConversation(false, messages);
    QCOMPARE(list.canvas->rowCount(), 2);
    QCOMPARE(list.canvas->selectedText(), QStringLiteral("alpha"));
    // A list that changes inside (a recall) starts over.
    messages.removeFirst();
    list.list->setConversation(false, messages);
    QCOMPARE(list.canvas->selectedText(), QString());
}

// Thumbnails are 100 px wide and the height follows from the proportions: 200 x 400 gives 200, and
// 300 x 150 gives 50. 10 x 1000 would give 10000 and is held at 600.
void MessageListTest::thumbnailTakesItsPicturesHeight_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("height");

    QTest::newRow("portrait") << QSize(200, 400) << 200;
    QTest::newRow("landscape") << QSize(300, 150) << 50;
    QTest::newRow("very tall, cropped") << QSize(10, 1000) << 600;
}

void MessageListTest::thumbnailTakesItsPicturesHeight()
{
    QFETCH(QSize, picture);
    QFETCH(int, height);
    PictureServer pictures(picture);
    ListWindow list(pictures.base());
    QVERIFY(list.exposed());
    list.list->setConversation(false, {message({{"content_type", "image"}, {"content", "/u/a.png"}}),
                                       text("service", "below")});
    // Read before the event loop has had a chance to deliver the picture: until then the row
    // reserves 120 px.
    QCOMPARE(list.canvas->row(0).imageRect().height(), 120.0);
    // In the conversation's own coordinates: a tall picture also moves the list along to its end.
    QScrollBar *bar = list.canvas->verticalScrollBar();
    // rowOrigin is relative to the viewport; adding the scroll position gives a place in the
    // content that does not change when the list scrolls.
    const qreal belowAtFirst = list.canvas->rowOrigin(1).y() + bar->value();
    QTRY_COMPARE(list.canvas->row(0).imageRect().height(), qreal(height));
    // The row below moves by the difference to the reserved height: 80 px down for a height of
    // 200, 70 px up for 50, and 480 px down for 600.
    QCOMPARE(list.canvas->rowOrigin(1).y() + bar->value(), belowAtFirst + height - 120);
    QWidget *thumbnail = list.canvas->thumbnailOf(0);
    QVERIFY(thumbnail);
    QCOMPARE(thumbnail->size(), QSize(100, height));
}

// Goes through the viewer's whole life twice: open, zoom, drag and save, then open again and close
// by a tap. The picture is twice as wide as high, which makes the fitted height half the viewer's
// width.
void MessageListTest::thumbnailOpensTheViewer()
{
    PictureServer pictures(QSize(400, 200));
    ListWindow list(pictures.base());
    QVERIFY(list.exposed());
    list.list->setConversation(false, {message({{"content_type", "image"}, {"content", "/u/a.png"}})});
    QSignalSpy saves(list.list, &MessageList::saveImageRequested);
    // The thumbnail is used again after the viewer has closed; the conversation is not set anew in
    // between, so it is still the same widget.
    QWidget *thumbnail = list.canvas->thumbnailOf(0);
    QVERIFY(thumbnail);
    QTRY_VERIFY(thumbnail->isVisible());
    QCOMPARE(thumbnail->width(), 100);

    // Opened, the picture fills the viewer's width at its own proportions.
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    ImageViewer *viewer = nullptr;
    QTRY_VERIFY((viewer = list.window.findChild<ImageViewer *>()) && viewer->isVisible());
    QCOMPARE(viewer->picture()->url(), pictures.base() + "/u/a.png");
    // 850 x 620 less 40 each way leaves 810 x 580, so the picture is fitted to 810 x 405.
    QCOMPARE(viewer->geometry().size(), list.window.size() - QSize(40, 40));
    // The fitted rectangle depends on the picture's size, so it is read only after the viewer's
    // own picture has loaded.
    QTRY_COMPARE(viewer->picture()->state(), CsNetworkImage::State::Loaded);
    const QRectF fitted = viewer->pictureRect();
    QCOMPARE(fitted.width(), qreal(viewer->width()));
    QCOMPARE(fitted.height(), viewer->width() / 2.0);

    // Zoomed about the pointer and dragged.
    const QPointF pointer = fitted.center() + QPointF(100, 0);
    // An angle delta of 240 is two notches of an ordinary mouse wheel, which report 120 each.
    QWheelEvent wheel(pointer, viewer->mapToGlobal(pointer), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &wheel);
    QVERIFY(viewer->zoom() > 1.5);
    QVERIFY(viewer->pictureRect().contains(pointer));
    // The picture widget has whole-pixel geometry, so it takes the smallest integer rectangle that
    // encloses the exact one.
    QCOMPARE(viewer->picture()->geometry(), viewer->pictureRect().toAlignedRect());
    const QPointF beforeDrag = viewer->pictureRect().topLeft();
    QTest::mousePress(viewer, Qt::LeftButton, {}, pointer.toPoint());
    QTest::mouseMove(viewer, pointer.toPoint() + QPoint(-60, -30));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, pointer.toPoint() + QPoint(-60, -30));
    QCOMPARE(viewer->pictureRect().topLeft(), beforeDrag + QPointF(-60, -30));
    // The release at the end of a drag must not count as a tap, which could close the viewer.
    QVERIFY(viewer->isVisible());

    // Saving closes the viewer and asks for the picture.
    QToolButton *save = nullptr;
    // The button is found by its accessible name, so renaming it for screen readers has to be
    // followed here.
    for (QToolButton *button : viewer->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("保存图片"))
            save = button;
    QVERIFY(save);
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(saves.count(), 1);
    QCOMPARE(saves.at(0).at(0).toString(), pictures.base() + "/u/a.png");
    // Polled, because the viewer may leave the window's children only once the event loop runs.
    QTRY_VERIFY(!list.window.findChild<ImageViewer *>());

    // A tap on the picture keeps it open; beside it, inside the viewer, closes it.
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    QTRY_VERIFY((viewer = list.window.findChild<ImageViewer *>()) && viewer->isVisible());
    // Waits until the second viewer has its picture fitted to 405 px of height; before that the
    // tap below could miss it.
    QTRY_COMPARE(viewer->pictureRect().height(), viewer->width() / 2.0);
    QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->pictureRect().center().toPoint());
    QVERIFY(viewer->isVisible());
    // The fitted picture leaves 175 of the viewer's 580 px of height free, and y = 10 lies in the
    // free part at the top.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(viewer->width() / 2, 10));
    QTRY_VERIFY(!list.window.findChild<ImageViewer *>());
    // Still the one request from the save button: closing by a tap saves nothing.
    QCOMPARE(saves.count(), 1);
}

// The address is absolute, so it has to come back unchanged and not be joined to the chat's base.
// The test does not wait for the picture, and the right click must open the menu without also
// opening the viewer.
void MessageListTest::thumbnailMenuSaves()
{
    ListWindow list;
    QVERIFY(list.exposed());
    list.list->setConversation(false, {message({{"content_type", "image"}, {"content", "https://cdn.example/b.jpg"}})});
    QSignalSpy saves(list.list, &MessageList::saveImageRequested);
    QWidget *thumbnail = list.canvas->thumbnailOf(0);
    QVERIFY(thumbnail);
    QTest::mouseClick(thumbnail, Qt::RightButton);
    QMenu *menu = openMenu(list.canvas, "imageMenu");
    QVERIFY(menu);
    choose(menu, QStringLiteral("保存图片"));
    QTRY_COMPARE(saves.count(), 1);
    QCOMPARE(saves.at(0).at(0).toString(), QStringLiteral("https://cdn.example/b.jpg"));
    QVERIFY(!list.window.findChild<ImageViewer *>());
}

void MessageListTest::scrollsToTheEnd()
{
    ListWindow list;
    QVERIFY(list.exposed());
    QList<CsMessage> messages;
    // Sixty bubbles are far more than 620 px can show, so there is something to scroll.
    for (int i = 0; i < 60; ++i)
        messages.append(text(i % 2 ? "service" : "user", QStringLiteral("消息 %1").arg(i)));
    list.list->setConversation(false, messages);
    QScrollBar *bar = list.canvas->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(0);
    list.list->scrollToBottom();
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Scrolled away and sent back once more: a second request has to work like the first.
    bar->setValue(0);
    list.list->scrollToBottom();
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Content that grows after the jump keeps the list at its end.
    const int firstEnd = bar->maximum();
    messages.append(text("service", QStringLiteral("最后一条")));
    list.list->setConversation(false, messages);
    QVERIFY(bar->maximum() > firstEnd);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// Each kind of arrival with the list at its end, and two of them with the list scrolled half way
// up. The pictures arrive late, so the row grows a second time after it was added.
void MessageListTest::followsTheNewestFromTheBottomOnly_data()
{
    QTest::addColumn<QString>("arriving");
    QTest::addColumn<bool>("readingAbove");

    QTest::newRow("reply") << "reply" << false;
    QTest::newRow("file card") << "file" << false;
    QTest::newRow("agent's picture, loaded late") << "picture" << false;
    QTest::newRow("own picture, loaded late") << "own picture" << false;
    QTest::newRow("reply while reading above") << "reply" << true;
    QTest::newRow("file card while reading above") << "file" << true;
}

// From the bottom the list has to follow whatever arrives; from further up it must not move at
// all. For pictures it has to follow twice, first for the new row and again when the row grows
// from its reserved height to 200 px.
void MessageListTest::followsTheNewestFromTheBottomOnly()
{
    QFETCH(QString, arriving);
    QFETCH(bool, readingAbove);

    // The picture comes well after the list has settled, as from a slow server.
    PictureServer pictures(QSize(200, 400), 1500ms);
    ListWindow list(pictures.base());
    QVERIFY(list.exposed());
    QList<CsMessage> messages;
    for (int i = 0; i < 40; ++i)
        messages.append(text(i % 2 ? "service" : "user", QStringLiteral("消息 %1").arg(i)));
    list.list->setConversation(false, messages);
    list.list->scrollToBottom();
    QScrollBar *bar = list.canvas->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    if (readingAbove)
        bar->setValue(bar->maximum() / 2);
    // Serves both cases: the place that must be kept when reading above, and the old end that must
    // be passed otherwise.
    const int reading = bar->value();

    if (arriving == QLatin1String("reply")) {
        messages.append(text("service", QStringLiteral("您好，已为您查到订单")));
    } else if (arriving == QLatin1String("file")) {
        messages.append(message({{"sender_type", "service"}, {"content_type", "file"}, {"content", "/u/报价单.pdf"},
                                 {"extra_data", QJsonObject{{"original_name", "报价单.pdf"}}}}));
    } else {
        messages.append(message({{"sender_type", arriving == QLatin1String("picture") ? "service" : "user"},
                                 {"content_type", "image"}, {"content", "/u/a.png"}}));
    }
    list.list->setConversation(false, messages);
    // The page asks for the bottom after the user's own message only.
    if (arriving == QLatin1String("own picture"))
        list.list->scrollToBottom();
    // Lets anything queued by the new message run first, so that an unwanted jump would already
    // show in the check below.
    QCoreApplication::processEvents();

    const qsizetype last = list.canvas->rowCount() - 1;
    if (readingAbove) {
        QCOMPARE(bar->value(), reading);
        return;
    }
    if (arriving.endsWith(QLatin1String("picture"))) {
        auto *thumbnail = qobject_cast<CsNetworkImage *>(list.canvas->thumbnailOf(last));
        QVERIFY(thumbnail);
        // The answer alone takes 1.5 s, so the limit is set well above that.
        QTRY_COMPARE_WITH_TIMEOUT(thumbnail->state(), CsNetworkImage::State::Loaded, 10000);
        QTRY_COMPARE(list.canvas->row(last).imageRect().height(), 200.0);
    }
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Without this, a list that ignored the new message would also be at its maximum, namely the
    // old one.
    QVERIFY(bar->maximum() > reading);
    // In viewport coordinates, so the last row is wholly in sight if its bottom is no lower than
    // the viewport's height.
    const qreal lastBottom = list.canvas->rowOrigin(last).y() + list.canvas->row(last).height();
    QVERIFY2(lastBottom <= list.viewport()->height(), qPrintable(QString::number(lastBottom)));
}

// A text bubble is named with its speaker in front, while notices, recalls and separators are bare
// text and a file card adds its hint to the file name. Only cards, pictures and links offer
// actions; text with a link offers none itself, its link child does.
void MessageListTest::accessibleRows_data()
{
    QTest::addColumn<QJsonObject>("shown");
    QTest::addColumn<QList<int>>("path");  // from the list to the node
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("actions");

    const QString press = QAccessibleActionInterface::pressAction();
    const QString withLink = QStringLiteral("说明见https://docs.example/a。谢谢");
    QTest::newRow("agent's text") << QJsonObject{{"sender_type", "service"}, {"content", QStringLiteral("您好，请问有什么可以帮您？")}}
                                  << QList<int>{0} << QAccessible::ListItem << QStringLiteral("客服：您好，请问有什么可以帮您？")
                                  << QStringList();
    QTest::newRow("my text") << QJsonObject{{"sender_type", "user"}, {"content", QStringLiteral("我想退款")}} << QList<int>{0}
                             << QAccessible::ListItem << QStringLiteral("我：我想退款") << QStringList();
    QTest::newRow("notice") << QJsonObject{{"sender_type", "system"}, {"content", QStringLiteral("会话已转接")}} << QList<int>{0}
                            << QAccessible::StaticText << QStringLiteral("会话已转接") << QStringList();
    QTest::newRow("picture") << QJsonObject{{"content_type", "image"}, {"content", "https://cdn.example/b.jpg"}} << QList<int>{0}
                             << QAccessible::Graphic << QStringLiteral("图片") << QStringList{press, QStringLiteral("保存图片")};
    QTest::newRow("file card") << QJsonObject{{"sender_type", "service"}, {"content_type", "file"}, {"content", "/files/a1"},
                                              {"extra_data", QJsonObject{{"original_name", QStringLiteral("产品手册.pdf")}}}}
                               << QList<int>{0} << QAccessible::Button << QStringLiteral("产品手册.pdf，点击下载")
                               << QStringList{press};
    QTest::newRow("recalled") << QJsonObject{{"sender_type", "service"}, {"content", "x"}, {"is_recalled", 1}} << QList<int>{0}
                              << QAccessible::StaticText << QStringLiteral("消息已撤回") << QStringList();
    QTest::newRow("time separator") << QJsonObject{{"sender_type", "user"}, {"content", "hi"}, {"created_at", "2023-03-07 09:05:00"}}
                                    << QList<int>{0} << QAccessible::StaticText << QStringLiteral("2023-03-07 09:05")
                                    << QStringList();
    QTest::newRow("message under a separator") << QJsonObject{{"sender_type", "user"}, {"content", "hi"}, {"created_at", "2023-03-07 09:05:00"}}
                                               << QList<int>{1} << QAccessible::ListItem << QStringLiteral("我：hi") << QStringList();
    QTest::newRow("text with a link") << QJsonObject{{"sender_type", "service"}, {"content", withLink}} << QList<int>{0}
                                      << QAccessible::ListItem << QStringLiteral("客服：") + withLink << QStringList();
    QTest::newRow("the link in it") << QJsonObject{{"sender_type", "service"}, {"content", withLink}} << QList<int>{0, 0}
                                    << QAccessible::Link << QStringLiteral("https://docs.example/a") << QStringList{press};
}

// Compares one node with its table row and then checks that the tree is consistent from it: the
// parent's index, child and hit test all have to lead back to the same object.
void MessageListTest::accessibleRows()
{
    QFETCH(QJsonObject, shown);
    QFETCH(QList<int>, path);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QStringList, actions);
    ListWindow list;
    QVERIFY(list.exposed());
    // An agent-side system message takes no place on screen, and none in the tree either.
    list.list->setConversation(false, {message(shown), message({{"sender_type", "service"}, {"content_type", "system"}, {"content", "内部"}})});

    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(list.canvas);
    QVERIFY(conversation);
    QCOMPARE(conversation->role(), QAccessible::List);
    QCOMPARE(conversation->text(QAccessible::Name), QStringLiteral("消息列表"));
    // Only the cases with a time have a separator, which is a second child. The hidden message
    // added above would make the count one higher if it were exposed.
    QCOMPARE(conversation->childCount(), shown.contains("created_at") ? 2 : 1);
    QAccessibleInterface *node = accessibleAt(list.canvas, path);
    QVERIFY(node);
    QVERIFY(node->isValid());
    QCOMPARE(node->role(), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    QAccessibleActionInterface *act = node->actionInterface();
    QCOMPARE(act ? act->actionNames() : QStringList(), actions);

    // The tree reads both ways, and the node stands where it is drawn.
    QAccessibleInterface *above = node->parent();
    QVERIFY(above);
    QCOMPARE(above->indexOfChild(node), path.last());
    QCOMPARE(above->child(path.last()), node);
    // Accessible rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before the two are compared.
    const QRect onScreen(list.viewport()->mapToGlobal(QPoint(0, 0)), list.viewport()->size());
    QVERIFY(!node->rect().isEmpty());
    QVERIFY2(onScreen.contains(node->rect()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(node->rect().x())
        .arg(node->rect().y()).arg(node->rect().width()).arg(node->rect().height())));
    QVERIFY(!node->state().offscreen && !node->state().invisible);
    QCOMPARE(above->childAt(node->rect().center().x(), node->rect().center().y()), node);
}

void MessageListTest::accessibleActions_data()
{
    QTest::addColumn<QJsonObject>("shown");
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("effect");  // "link", "viewer" or "save"
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    const QString press = QAccessibleActionInterface::pressAction();
    const QJsonObject picture{{"content_type", "image"}, {"content", "/u/a.png"}};
    QTest::newRow("file card downloads") << QJsonObject{{"sender_type", "service"}, {"content_type", "file"}, {"content", "/files/a1"},
                                                        {"extra_data", QJsonObject{{"original_name", QStringLiteral("产品手册.pdf")}}}}
                                         << QList<int>{0} << press << "link" << kBase + "/files/a1" << QStringLiteral("产品手册.pdf");
    QTest::newRow("link opens") << QJsonObject{{"sender_type", "service"}, {"content", QStringLiteral("请下载https://dl.example/a.zip。谢谢")}}
                                << QList<int>{0, 0} << press << "link" << "https://dl.example/a.zip" << "";
    QTest::newRow("picture opens the viewer") << picture << QList<int>{0} << press << "viewer" << kBase + "/u/a.png" << "";
    QTest::newRow("picture is saved") << picture << QList<int>{0} << QStringLiteral("保存图片") << "save" << kBase + "/u/a.png" << "";
}

// Triggers an action by name on the accessible node and checks that it has the effect of the
// matching tap, and no other effect.
void MessageListTest::accessibleActions()
{
    QFETCH(QJsonObject, shown);
    QFETCH(QList<int>, path);
    QFETCH(QString, action);
    QFETCH(QString, effect);
    QFETCH(QString, url);
    QFETCH(QString, name);
    ListWindow list;
    QVERIFY(list.exposed());
    // Scrolled out of sight: a reader acts on what it cannot see as well.
    QList<CsMessage> messages{message(shown)};
    for (int i = 0; i < 40; ++i)
        messages.append(text(i % 2 ? "service" : "user", QStringLiteral("消息 %1").arg(i)));
    list.list->setConversation(false, messages);
    list.list->scrollToBottom();
    QSignalSpy links(list.list, &MessageList::linkTapped);
    QSignalSpy saves(list.list, &MessageList::saveImageRequested);

    QAccessibleInterface *node = accessibleAt(list.canvas, path);
    QVERIFY(node);
    // The jump to the end may still be pending; acting before it is done would not test a node out
    // of sight.
    QTRY_VERIFY(node->state().offscreen);
    QVERIFY(node->actionInterface());
    node->actionInterface()->doAction(action);

    if (effect == QLatin1String("link")) {
        QCOMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toString(), url);
        QCOMPARE(links.at(0).at(1).toString(), name);
    } else if (effect == QLatin1String("viewer")) {
        ImageViewer *viewer = nullptr;
        QTRY_VERIFY((viewer = list.window.findChild<ImageViewer *>()) && viewer->isVisible());
        QCOMPARE(viewer->picture()->url(), url);
    } else {
        QCOMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toString(), url);
        QVERIFY(!list.window.findChild<ImageViewer *>());
    }
    // The three effects exclude each other: opening or saving a picture must not report a link,
    // and a link or the viewer must not ask for a save.
    if (effect != QLatin1String("link"))
        QCOMPARE(links.count(), 0);
    if (effect != QLatin1String("save"))
        QCOMPARE(saves.count(), 0);
}

void MessageListTest::accessibleArrivals()
{
    using Event = AccessibilityEvents::Event;
    ListWindow list;
    QVERIFY(list.exposed());
    // Asks for the list's accessible object before recording starts, so that it already exists
    // when the first conversation comes in.
    QVERIFY(QAccessible::queryAccessibleInterface(list.canvas));
    AccessibilityEvents events(list.canvas);

    // The history arriving at once is one change of the list, not a message read out per row.
    QList<CsMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages.append(text(i % 2 ? "service" : "user", QStringLiteral("消息 %1").arg(i)));
    list.list->setConversation(false, messages);
    QCOMPARE(events.recorded, (std::vector<Event>{{QAccessible::ObjectReorder, QStringLiteral("消息列表")}}));

    // A poll that brings nothing new says nothing.
    events.recorded.clear();
    list.list->setConversation(false, messages);
    QCOMPARE(events.recorded, std::vector<Event>{});

    // A reply is announced as itself, and takes its place at the end of the list.
    messages.append(text("service", QStringLiteral("已为您查到订单")));
    list.list->setConversation(false, messages);
    QCOMPARE(events.recorded, (std::vector<Event>{{QAccessible::ObjectCreated, QStringLiteral("客服：已为您查到订单")}}));
    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(list.canvas);
    // Thirty messages and the reply; none has a time, so no separators are counted.
    QCOMPARE(conversation->childCount(), 31);
    QCOMPARE(conversation->child(30)->text(QAccessible::Name), QStringLiteral("客服：已为您查到订单"));

    // A list that starts over drops the children whose message went, and says so first; one whose
    // message stayed in its place is the same object still.
    const QAccessible::Id first = QAccessible::uniqueId(conversation->child(0));
    const QAccessible::Id last = QAccessible::uniqueId(conversation->child(30));
    events.recorded.clear();
    messages.removeLast();
    messages[0] = text("user", QStringLiteral("改过的第一条"));
    list.list->setConversation(false, messages);
    // The order counts: readers have to drop the removed child before they are told to read the
    // list again. Its name is empty, since its message has already gone.
    QCOMPARE(events.recorded, (std::vector<Event>{{QAccessible::ObjectDestroyed, QString()},
                                                  {QAccessible::ObjectReorder, QStringLiteral("消息列表")}}));
    QVERIFY(!QAccessible::accessibleInterface(last));
    QCOMPARE(QAccessible::accessibleInterface(first), conversation->child(0));
    QCOMPARE(conversation->child(0)->text(QAccessible::Name), QStringLiteral("我：改过的第一条"));
    QCOMPARE(conversation->childCount(), 30);

    // The first message of an empty conversation is an arrival like any other.
    list.list->setConversation(false, {});
    // Emptying the list is a change too; what it announced is dropped here so that only the first
    // arrival is compared.
    events.recorded.clear();
    list.list->setConversation(false, {text("service", QStringLiteral("您好"))});
    QCOMPARE(events.recorded, (std::vector<Event>{{QAccessible::ObjectCreated, QStringLiteral("客服：您好")}}));
}

// Both outcomes end the busy state. A failure also changes the row's name, which is announced
// after the state.
void MessageListTest::accessiblePictureSettles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("said");
    QTest::newRow("arrives") << "/u/a.png" << "图片" << QList<int>{QAccessible::StateChanged};
    QTest::newRow("fails") << "/u/missing.png" << "图片加载失败"
                           << QList<int>{QAccessible::StateChanged, QAccessible::NameChanged};
}

// A picture row is busy while its picture loads; when it arrives or fails the row says so, and no other
// row says anything.
void MessageListTest::accessiblePictureSettles()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QList<int>, said);
    PictureServer pictures(QSize(100, 200), 300ms);
    // Replaces the handler that answers everything with the picture: paths containing "missing"
    // now get a 404. The picture bytes are still those the constructor encoded.
    pictures.server.setHandler([&pictures](const RecordedRequest &request) {
        CannedReply reply = request.target.contains("missing")
                                ? CannedReply::withContentType("text/plain", "gone", 404)
                                : CannedReply::withContentType("image/png", pictures.png);
        // The pause keeps the picture loading while the busy state is checked below.
        reply.delay = 300ms;
        return reply;
    });
    ListWindow list(pictures.base());
    QVERIFY(list.exposed());
    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(list.canvas);
    AccessibilityEvents events(list.canvas);
    list.list->setConversation(false, {text("service", QStringLiteral("您好")),
                                       message({{"sender_type", "service"}, {"content_type", "image"}, {"content", path}})});
    // Taken from the end, so the index holds whether or not anything stands above the picture in
    // the tree.
    QAccessibleInterface *picture = conversation->child(conversation->childCount() - 1);
    QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("图片"));
    QVERIFY(picture->state().busy);
    events.recorded.clear();

    // Here the index is that of the row, not of the accessible child; the two differ as soon as a
    // separator or a hidden message comes before.
    auto *thumbnail = qobject_cast<CsNetworkImage *>(list.canvas->thumbnailOf(1));
    QVERIFY(thumbnail);
    QTRY_VERIFY_WITH_TIMEOUT(thumbnail->state() != CsNetworkImage::State::Loading, 10000);
    std::vector<AccessibilityEvents::Event> expected;
    // Both events are expected with the name the row has after settling, so the new name must be
    // in place before the first of them is sent.
    for (int type : said)
        expected.push_back({QAccessible::Event(type), name});
    QCOMPARE(events.recorded, expected);
    QCOMPARE(picture->text(QAccessible::Name), name);
    QVERIFY(!picture->state().busy);

    // A message arriving after it is the only news: the picture, settled already, says nothing again.
    events.recorded.clear();
    list.list->setConversation(false, {text("service", QStringLiteral("您好")),
                                       message({{"sender_type", "service"}, {"content_type", "image"}, {"content", path}}),
                                       text("user", QStringLiteral("收到"))});
    // Gives a late, repeated announcement from the settled picture the chance to appear before the
    // record is compared.
    QCoreApplication::processEvents();
    QCOMPARE(events.recorded, (std::vector<AccessibilityEvents::Event>{{QAccessible::ObjectCreated, QStringLiteral("我：收到")}}));
}

// Painted links, cards and pictures are no widgets: Tab walks them in reading order inside the list, Enter
// and Space do what a tap does, and a reader is told where the focus went.
void MessageListTest::keyboardReachesLinksCardsAndPictures()
{
    ListWindow list;
    auto *before = new QPushButton(QStringLiteral("before"), &list.window);
    auto *after = new QPushButton(QStringLiteral("after"), &list.window);
    list.window.layout()->addWidget(after);
    // The order is set by hand because it would otherwise follow creation, and the list was
    // created before both buttons.
    QWidget::setTabOrder(before, list.canvas);
    QWidget::setTabOrder(list.canvas, after);
    QVERIFY(list.exposed());
    list.window.activateWindow();
    // Keyboard focus is given only to widgets of an active window, so hasFocus could not become
    // true without this.
    QVERIFY(QTest::qWaitForWindowActive(&list.window));
    list.list->setConversation(false, {
        text("service", QStringLiteral("请看 https://a.example/1 或 https://a.example/2")),
        message({{"sender_type", "service"}, {"content_type", "image"}, {"content", "/u/a.png"}}),
        message({{"sender_type", "service"}, {"content_type", "file"}, {"content", "/files/a1"},
                 {"extra_data", QJsonObject{{"original_name", QStringLiteral("产品手册.pdf")}}}}),
        text("user", QStringLiteral("好的")),
    });
    QSignalSpy links(list.list, &MessageList::linkTapped);
    AccessibilityEvents events(list.canvas);
    using Target = MessageCanvas::KeyTarget;
    const auto target = [&list] { return list.canvas->keyTarget(); };

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(list.canvas->hasFocus());
    QCOMPARE(target(), std::nullopt);   // the list itself first, so the arrows scroll it

    QTest::keyClick(list.canvas, Qt::Key_Tab);
    // A target is the row and the index of the link in it. Cards and pictures are one target for
    // the whole row and have -1 as the second number.
    QCOMPARE(target(), Target({0, 0}));
    // Guards the next line: back() on an empty vector is undefined.
    QVERIFY(!events.recorded.empty());
    QCOMPARE(events.recorded.back().type, QAccessible::Focus);
    QAccessibleInterface *conversation = QAccessible::queryAccessibleInterface(list.canvas);
    QAccessibleInterface *focused = conversation->focusChild();
    QVERIFY(focused && focused->state().focused);
    QCOMPARE(focused->role(), QAccessible::Link);
    QTest::keyClick(list.canvas, Qt::Key_Return);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).toString(), QStringLiteral("https://a.example/1"));

    QTest::keyClick(list.canvas, Qt::Key_Tab);
    QCOMPARE(target(), Target({0, 1}));
    QTest::keyClick(list.canvas, Qt::Key_Tab);
    QCOMPARE(target(), Target({1, -1}));
    QTest::keyClick(list.canvas, Qt::Key_Tab);
    QCOMPARE(target(), Target({2, -1}));
    QCOMPARE(conversation->focusChild()->text(QAccessible::Name), QStringLiteral("产品手册.pdf，点击下载"));
    // The keypad's Enter is a different key code from Return, which was used above, and has to
    // work as well.
    QTest::keyClick(list.canvas, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(links.count(), 2);
    QCOMPARE(links.at(1).at(0).toString(), kBase + "/files/a1");
    QCOMPARE(links.at(1).at(1).toString(), QStringLiteral("产品手册.pdf"));

    // Past the last one Tab leaves the list; Shift+Tab comes back to it from below.
    QTest::keyClick(list.canvas, Qt::Key_Tab);
    QTRY_VERIFY(after->hasFocus());
    // Leaving the list clears the target, so that coming back starts from the side the focus
    // enters: the last one for Shift+Tab.
    QCOMPARE(target(), std::nullopt);
    QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_VERIFY(list.canvas->hasFocus());
    QCOMPARE(target(), Target({2, -1}));
    QTest::keyClick(list.canvas, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(target(), Target({1, -1}));
    QTest::keyClick(list.canvas, Qt::Key_Space);
    ImageViewer *viewer = nullptr;
    QTRY_VERIFY((viewer = list.window.findChild<ImageViewer *>()) && viewer->isVisible());
    QCOMPARE(viewer->picture()->url(), kBase + "/u/a.png");
    // Still two: Space on the picture opened the viewer and reported no link.
    QCOMPARE(links.count(), 2);
    // Both look-ups of the unknown host end before the test does, so none is cut off at the program's exit.
    auto *thumbnail = qobject_cast<CsNetworkImage *>(list.canvas->thumbnailOf(1));
    // The viewer and the thumbnail load the picture separately, so both are waited for. The limit
    // is generous because a failing name look-up can take long on some systems.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->picture()->state() != CsNetworkImage::State::Loading
                                 && (!thumbnail || thumbnail->state() != CsNetworkImage::State::Loading),
                             20000);
}

// Supplies main with a QApplication and runs the test class. The class is declared in a source
// file, so its moc output has to be included below.
QTEST_MAIN(MessageListTest)
#include "tst_message_list.moc"
