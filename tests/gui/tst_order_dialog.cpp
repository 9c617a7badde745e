// "我的订单" on screen: opened by its side button over the dimmed page, its result area in each
// state, the order table's cells, and the dialogs it asks.
#include "pages/order_fixture.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/home_dialogs.h"
#include "gui/home/my_home_page.h"
#include "gui/home/order_dialog.h"
#include "gui/home/order_download_cell.h"
#include "gui/home/order_table.h"
#include "gui/home/side_button_area.h"
#include "gui/theme.h"
#include "gui/widgets/modal_overlay.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>

using namespace std::chrono_literals;
using Look = OrderDownloads::Look;

namespace {

// Both orders carry different download addresses, so a test using this list never has two rows
// sharing one download. Expected row counts are read from its size, so adding an order here
// changes them too.
const QList<OrderRecord> kOrders{{"13800138000", "专业版", "http://v.example/1", "http://d.example/pro.exe"},
                                 {"13900139000", "标准版", "", "http://d.example/std.exe"}};

// Takes the first button with exactly this accessible name that is visible on screen, ancestors
// included, and returns null when there is none. A hidden button of the same name is passed over.
QPushButton *buttonNamed(const QWidget &root, const QString &name)
{
    for (QPushButton *button : root.findChildren<QPushButton *>()) {
        if (button->accessibleName() == name && button->isVisible())
            return button;
    }
    return nullptr;
}

// Matches the whole text of a visible label, not a part of it. Zero-width spaces (U+200B) are
// removed first, so a label may carry invisible break points, in a long path for instance, and
// still match the plain text.
bool showsText(const QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (label->isVisible() && QString(label->text()).remove(QChar(0x200b)) == text)
            return true;
    }
    return false;
}

// Reads the tooltip as markup and gives back what the user would see. A name such as "<b>x</b>"
// comes back unchanged only if the tooltip escaped it; unescaped, the tags would vanish.
QString renderedTooltip(const QWidget *widget)
{
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}

// The dialog over a page of the window's size, drawn from a lookup whose window is a recorder: no
// system picker gets in the way.
struct DialogUnderTest
{
    // Builds the screen in a fixed order: the ground is shown first, because a child counts as
    // visible only when its ancestors are, and the query is opened before the dialog, so that the
    // dialog is constructed from a lookup already in that state. An empty deviceId gives a lookup
    // without a device.
    explicit DialogUnderTest(OrderShop &shop, QString deviceId = kDeviceId) : page(shop, std::move(deviceId))
    {
        ground.resize(1050, 641);
        ground.show();
        page.lookup->showOrderQueryDialog();
        dialog = new OrderDialog(*page.lookup);
        new ModalOverlay(&ground, dialog, 0.54, false);
    }
    // Asks the table anew on each call, so a caller waiting for rows sees the current cells and
    // not an earlier list.
    QList<OrderDownloadCell *> cells() const { return dialog->table()->cells(); }

    // Members are destroyed in reverse order, so the ground and the widgets it owns go before the
    // page. The dialog was built on the page's lookup and must not outlive it; keep this
    // declaration first.
    LookupUnderTest page;
    QWidget ground;
    OrderDialog *dialog = nullptr;
};

} // namespace

class OrderDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sideButtonOpensModalDialog();
    void resultArea_data();
    void resultArea();
    void productNameCell_data();
    void productNameCell();
    void rowsWithOneAddressMoveTogether();
    void retryingRowSaysSo();
    void closeQuestion_data();
    void closeQuestion();
    void completionDialog();
};

// QtTest runs this once before the first test, so every test finds the application already set up.
void OrderDialogTest::initTestCase()
{
    setUpApplication(*qApp);
}

// Goes the whole way from a window made with createWindow to a click on the side button, where the
// other tests build the dialog or the question directly. The shop has its reply before the window
// exists, so a lookup can be answered whenever it is sent.
void OrderDialogTest::sideButtonOpensModalDialog()
{
    OrderShop shop;
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply(kOrders)));
    FakePlatform platform;
    platform.adapters = {{6, QByteArray::fromHex("0a1b2c3d4e5f")}};
    Settings settings = offlineSettings();
    settings.shopBaseUrl = shop.server.url();
    AppContext context{platform, settings, {}, {}};
    std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    QVERIFY(page);

    QTest::mouseClick(page->sideButtons()->ordersButton(), Qt::LeftButton);
    QVERIFY(page->orderDialog());
    OrderDialog &dialog = *page->orderDialog();
    QTRY_VERIFY(dialog.table()->isVisible());
    QCOMPARE(dialog.table()->rows().size(), kOrders.size());
    QCOMPARE(dialog.width(), OrderDialog::kWidth);
    QVERIFY(dialog.height() <= OrderDialog::kMaxHeight);
    auto *overlay = qobject_cast<ModalOverlay *>(dialog.parentWidget());
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), page->rect());
    // The centres are compared as QRectF because QRect rounds a centre to whole pixels. When the
    // space around the panel is odd in both directions, each axis is off by half a pixel, which
    // adds up to the 1 allowed here.
    QVERIFY((QRectF(dialog.geometry()).center() - QRectF(page->rect()).center()).manhattanLength() <= 1);

    // Neither a tap beside the panel nor Enter in the field does anything.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    dialog.phoneField()->setFocus();
    // Thirteen characters are typed and the eleven digits remain: the letter and the hyphen never
    // reach the field's text.
    QTest::keyClicks(dialog.phoneField(), "1390a01-39000");
    QCOMPARE(dialog.phoneField()->text(), "13900139000");
    QTest::keyClick(dialog.phoneField(), Qt::Key_Return);
    // A request that must not happen cannot be waited for. Some time passes before the count is
    // read, so that a query started by Enter would have a chance to show up.
    letPass(20ms);
    QVERIFY(page->orderDialog());
    QCOMPARE(shop.count("phone="), 0);

    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    // Closing has to clear both sides: the page lets go of its dialog and the lookup is no longer
    // open. The dialog reference above may be dangling once this wait succeeds, so nothing after
    // it may use it.
    QTRY_VERIFY(!page->orderDialog());
    QVERIFY(!page->state().orderLookup()->isOpen());
}

void OrderDialogTest::resultArea_data()
{
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<CannedReply>("deviceReply");
    QTest::addColumn<CannedReply>("phoneReply");   // sent for 13900139000 when its status is not 0
    QTest::addColumn<QString>("text");             // "" = the table or the spinner
    QTest::addColumn<QChar>("icon");

    const CannedReply none;
    // A body that does not parse as JSON, which makes the phone query fail. The other rows give
    // their phone reply status 0, so this is the row that goes on to type a number.
    CannedReply broken = CannedReply::json("not json");
    QTest::newRow("no device id") << QString() << none << CannedReply::json({}, 0) << "请输入手机号查询订单"
                                  << theme::icon::kSearch;
    QTest::newRow("nothing found") << kDeviceId << CannedReply::json(listReply({})) << CannedReply::json({}, 0)
                                   << "未找到相关订单" << theme::icon::kSearchOff;
    QTest::newRow("rows gone with a failed phone query")
        << kDeviceId << CannedReply::json(listReply(kOrders)) << broken
        << "本设备暂无购买记录\n可输入手机号找回其他设备的订单" << theme::icon::kSearch;
    QTest::newRow("orders") << kDeviceId << CannedReply::json(listReply(kOrders)) << CannedReply::json({}, 0)
                            << QString() << QChar();
    QTest::newRow("querying") << kDeviceId << CannedReply::stall() << CannedReply::json({}, 0) << QString() << QChar();
}

// Drives the dialog into one state per data row, then checks that the spinner, the table and the
// empty state exclude one another. The expected state follows from two things: a stalled device
// reply means the spinner, a non-empty text means the empty state, and neither means the table.
void OrderDialogTest::resultArea()
{
    QFETCH(QString, deviceId);
    QFETCH(CannedReply, deviceReply);
    QFETCH(CannedReply, phoneReply);
    QFETCH(QString, text);
    QFETCH(QChar, icon);
    OrderShop shop;
    shop.byDevice.insert(deviceId, deviceReply);
    DialogUnderTest screen(shop, deviceId);
    OrderDialog &dialog = *screen.dialog;
    const bool querying = deviceReply.action == CannedReply::Action::Stall;
    // Both halves are needed. The count alone is already 1 while the answer is still on its way,
    // and isQuerying() alone could be read before the query has begun. Without a device id there
    // is no request to wait for.
    if (!deviceId.isEmpty())
        QTRY_VERIFY(shop.count("device_id=") == 1 && screen.page.lookup->isQuerying() == querying);
    if (phoneReply.status != 0) {
        shop.byPhone.insert("13900139000", phoneReply);
        // The table must be up before the phone query, as the row is about orders that disappear
        // when that query fails. The toast is the sign that the failure has been handled.
        QTRY_VERIFY(dialog.table()->isVisible());
        QTest::keyClicks(dialog.phoneField(), "13900139000");
        QTest::mouseClick(dialog.queryButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen.page.view.toasts.isEmpty());
    }

    QCOMPARE(dialog.resultSpinner()->isVisible(), querying);
    QCOMPARE(dialog.queryButton()->isEnabled(), !querying);
    QCOMPARE(dialog.table()->isVisible(), !querying && text.isEmpty());
    QCOMPARE(dialog.emptyState()->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(dialog.emptyText()->text(), text);
        QCOMPARE(dialog.emptyIcon()->text(), QString(icon));
    }
    if (dialog.table()->isVisible()) {
        QCOMPARE(dialog.table()->rows().size(), kOrders.size());
        // Two rows fit: none is cut off by the table's box.
        QWidget *last = dialog.table()->rows().last();
        // The bottom edge of the last row is mapped into the table's coordinates, since its own
        // position is relative to its direct parent.
        QVERIFY(last->mapTo(dialog.table(), QPoint(0, last->height())).y() <= dialog.table()->height());
    }
    // The panel grows with what it shows, up to its limit.
    QVERIFY(dialog.height() <= OrderDialog::kMaxHeight);
    // The braces need one common element type, hence the cast of the table to QWidget. Hidden
    // parts are skipped because their geometry need not be laid out.
    for (QWidget *shown : {dialog.resultSpinner(), dialog.emptyState(), static_cast<QWidget *>(dialog.table())}) {
        if (shown->isVisible())
            QVERIFY(dialog.rect().contains(QRect(shown->mapTo(&dialog, QPoint()), shown->size())));
    }
}

void OrderDialogTest::productNameCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << "专业版" << false;
    QTest::newRow("long, with tags that stay text")
        << "<b>Torvane 专业版</b> 含全部插件与三年升级服务的终身授权版本，适用于企业和个人的所有使用场景与设备" << true;
}

// Checks a name that fits and one that does not. Each must stay plain text, take at most two lines
// within the column, and be readable in full in the tooltip; the ellipsis (U+2026) may appear only
// on the name that was cut.
void OrderDialogTest::productNameCell()
{
    QFETCH(QString, name);
    QFETCH(bool, cut);
    OrderShop shop;
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply({{"13800138000", name, "", "http://d.example/a.exe"}})));
    DialogUnderTest screen(shop);
    QTRY_VERIFY(screen.dialog->table()->isVisible());
    // value(0) yields null for an empty list where an index would assert, so a missing label is
    // reported by the check below.
    QLabel *label = screen.dialog->table()->nameLabels().value(0);
    QVERIFY(label);

    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(renderedTooltip(label), name);
    const QStringList lines = label->text().split('\n');
    QVERIFY(lines.size() <= 2);
    // The line breaks are part of the label's text, so each line can be measured by itself against
    // the column.
    for (const QString &line : lines)
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= OrderTable::kColumnWidths[1], qPrintable(line));
    QCOMPARE(label->text().endsWith(QChar(0x2026)), cut);
    if (!cut)
        QCOMPARE(label->text(), name);
}

// The first and third rows share an address and the second does not. Each step clicks one of the
// pair and checks the other, while the second row must stay at Start throughout.
void OrderDialogTest::rowsWithOneAddressMoveTogether()
{
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve("/files/a.exe", 1024 * 1024);
    // 1 MiB in chunks of 16 KiB is 64 chunks, and at 15 ms each the transfer takes about a second.
    // That leaves time to pause it midway; a faster host could finish before the click.
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 15ms;
    const QString shared = shop.url("/files/a.exe");
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply({{"13800138000", "专业版", "", shared},
                                                                 {"13900139000", "标准版", "", "http://d.example/b.exe"},
                                                                 {"13700137000", "专业版", "", shared}})));
    DialogUnderTest screen(shop);
    QTRY_COMPARE(screen.cells().size(), 3);
    const auto looks = [&] {
        QList<Look> shown;
        for (OrderDownloadCell *cell : screen.cells())
            shown.append(cell->look());
        return shown;
    };
    QCOMPARE(screen.cells()[0]->button()->text(), "立即下载");
    QVERIFY(!screen.cells()[0]->bar()->isVisible());

    QTest::mouseClick(screen.cells()[0]->button(), Qt::LeftButton);
    QTRY_COMPARE(looks(), (QList<Look>{Look::Running, Look::Start, Look::Running}));
    OrderDownloadCell &other = *screen.cells()[2];
    QTRY_VERIFY(other.sizeLabel()->text().endsWith(" / 1.0 MB"));
    QCOMPARE(other.button()->text(), "暂停下载");
    QVERIFY(other.bar()->isVisible() && other.sizeLabel()->isVisible());
    QVERIFY(other.speedLabel()->text().endsWith(" MB/s"));

    QTest::mouseClick(other.button(), Qt::LeftButton);
    // Compared at once, without waiting: a pause must show in both rows by the time the click
    // returns. Starting and resuming are waited for.
    QCOMPARE(looks(), (QList<Look>{Look::Paused, Look::Start, Look::Paused}));
    QCOMPARE(screen.cells()[0]->button()->text(), "继续下载");
    QVERIFY(screen.cells()[0]->bar()->isPausedLook());
    QVERIFY(!screen.cells()[0]->sizeLabel()->isVisible());
    // The bar shows the paused share as whole percent, so a progress of 0.37 reads "37%".
    QCOMPARE(screen.cells()[0]->bar()->format(),
             QString::number(screen.page.downloads().figures(shared).progress * 100, 'f', 0) + "%");

    QTest::mouseClick(screen.cells()[0]->button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(looks(), (QList<Look>{Look::Completed, Look::Start, Look::Completed}), 10000);
    QCOMPARE(other.button()->text(), "下载完成");
    QVERIFY(!other.button()->isEnabled());
    QVERIFY(!other.bar()->isVisible());
    // The transfer was interrupted and resumed, so equal bytes show that the second part was
    // joined at the right place.
    QCOMPARE(fileBytes(screen.page.inFolder("a.exe")), host.content);
    // The start, the pause and the resume, clicked in two different rows, asked for a folder just
    // once.
    QCOMPARE(screen.page.view.pickedFrom.size(), 1);
}

void OrderDialogTest::retryingRowSaysSo()
{
    OrderShop shop;
    download_fixture::FileHost &host = shop.serve("/files/a.exe", 1024 * 1024);
    host.chunkSize = 16 * 1024;
    host.chunkInterval = 15ms;
    // Half the file, then a try that hears nothing until it gives up, then the rest.
    host.answers = {download_fixture::Answer::Drop, download_fixture::Answer::Stall};
    shop.byDevice.insert(kDeviceId, CannedReply::json(listReply({{"13800138000", "专业版", "", shop.url("/files/a.exe")}})));
    DialogUnderTest screen(shop);
    QTRY_COMPARE(screen.cells().size(), 1);
    OrderDownloadCell &cell = *screen.cells()[0];
    QTest::mouseClick(cell.button(), Qt::LeftButton);

    // While it waits to try again the row says so in the pay-success view's words, with no speed.
    QTRY_VERIFY(cell.retryLabel()->isVisible());
    QCOMPARE(cell.retryLabel()->accessibleName(), "网络中断，正在重试（第1次）…");
    // The accessible name holds the sentence in one piece, while the visible text may contain a
    // line break. Without the break the two must be equal.
    QCOMPARE(cell.retryLabel()->text().remove('\n'), cell.retryLabel()->accessibleName());
    QVERIFY(!cell.speedLabel()->isVisible() && !cell.sizeLabel()->isVisible());
    // Waiting to retry still counts as running, so the row keeps offering the pause button.
    QCOMPARE(cell.look(), Look::Running);
    QCOMPARE(cell.button()->text(), "暂停下载");
    QVERIFY(cell.bar()->isVisible());
    // Wider than the cell in one line: two lines, broken after the comma, nothing cut.
    QLabel &line = *cell.retryLabel();
    QVERIFY(line.width() <= OrderDownloadCell::kWidth);
    QVERIFY(line.height() >= line.heightForWidth(line.width()));
    // Text widths depend on the fonts of the machine, so the break is demanded only where the
    // sentence is really too wide for one line.
    if (line.fontMetrics().horizontalAdvance(line.accessibleName()) > OrderDownloadCell::kWidth)
        QCOMPARE(line.text(), "网络中断，\n正在重试（第1次）…");

    // Bytes flow again: the figures are back.
    QTRY_VERIFY_WITH_TIMEOUT(cell.sizeLabel()->isVisible(), 10000);
    QVERIFY(!cell.retryLabel()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(cell.look(), Look::Completed, 10000);
    QCOMPARE(fileBytes(screen.page.inFolder("a.exe")), host.content);
}

void OrderDialogTest::closeQuestion_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("继续下载") << "继续下载" << false;
    QTest::newRow("确认关闭") << "确认关闭" << true;
}

void OrderDialogTest::closeQuestion()
{
    QFETCH(QString, press);
    QWidget page;
    page.resize(1050, 641);
    page.show();
    // The optional tells "not answered yet" from an answer of false. It is shared with the
    // coroutine, so it stays alive even if a failing check ends the test while the question is
    // still open.
    auto answer = std::make_shared<std::optional<bool>>();
    // The page and the result are passed as parameters and not captured: a coroutine keeps copies
    // of its parameters, but captures live in the lambda object, which is gone after this
    // statement. The task runs at once up to its co_await, so the overlay can be looked up right
    // below.
    [](QWidget *page, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await home_dialogs::confirmCloseOrderDialog(page);
    }(&page, answer);
    auto *overlay = page.findChild<ModalOverlay *>();
    QVERIFY(overlay);
    QVERIFY(showsText(page, "文件未下完"));
    QVERIFY(showsText(page, "文件还未下载完成，关闭后下载将中断。\n是否确认关闭？"));
    // A click beside the panel must not count as an answer; the question stays until one of its
    // buttons is pressed.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(overlay->isVisible());
    QTest::mouseClick(buttonNamed(page, press), Qt::LeftButton);
    QTRY_VERIFY(answer->has_value());
    QTEST(**answer, "answer");
}

// Shows the message for a finished download, whose path must appear in full with native
// separators. Opening the folder must call the callback once and also close the dialog; the
// overlay may be deleted later, so its absence is waited for.
void OrderDialogTest::completionDialog()
{
    QWidget page;
    page.resize(1050, 641);
    page.show();
    const QString path = QDir::toNativeSeparators("/home/someone/Downloads/Torvane-2-Setup (1).exe");
    int opened = 0;
    home_dialogs::showOrderDownloadCompleted(&page, path, [&opened] { ++opened; });
    QVERIFY(showsText(page, "下载完成"));
    QVERIFY(showsText(page, "文件已保存到："));
    QVERIFY(showsText(page, path));
    QVERIFY(buttonNamed(page, "关闭"));
    QTest::mouseClick(buttonNamed(page, "打开文件夹"), Qt::LeftButton);
    QCOMPARE(opened, 1);
    QTRY_VERIFY(!page.findChild<ModalOverlay *>());
}

QTEST_MAIN(OrderDialogTest)
#include "tst_order_dialog.moc"
