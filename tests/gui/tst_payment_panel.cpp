/*
 * Tests the payment panel as a user sees it: its prices, version name, payment code, buttons,
 * moving ticker text and the note under the code. A new panel is shown before each test or data
 * row and destroyed after it, so no state carries over. The helpers find child widgets by text or
 * accessible name and compare their geometry or rendered pixels with the area that clips them. The
 * ticker tests also take hold of the slide animation inside the pill, and one of them pauses it
 * and sets its time by hand to inspect fixed moments. Text widths matter in many checks, which is
 * why the application's theme is applied first.
 */
#include "contrast.h"

#include "gui/home/payment_panel.h"
#include "gui/home/qr_code_view.h"
#include "gui/home/ticker_pill.h"
#include "gui/theme.h"
#include "gui/widgets/spinner.h"
#include "pages/home/my_home_page_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVariantAnimation>

#include <map>

using namespace std::chrono_literals;

namespace {

// Returns the first child at any depth with this accessible name, hidden ones included, or null.
// Callers check visibility themselves, which lets a test hold a widget while it is hidden.
template<typename T>
T *findNamed(const QWidget &root, const QString &name)
{
    for (T *child : root.findChildren<T *>()) {
        if (child->accessibleName() == name)
            return child;
    }
    return nullptr;
}

// Compares the displayed text, so a shortened label is not found by its full text; findNamed
// serves for that. Hidden labels match too.
QLabel *findLabel(const QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Where the children of a widget can be seen: its rectangle, or its mask when it has one.
QRegion clipOf(const QWidget *widget)
{
    // A widget without a mask returns an empty region from mask(), which here stands for no
    // clipping beyond its own rectangle.
    return widget->mask().isEmpty() ? QRegion(widget->rect()) : widget->mask();
}

// Subtracting the area leaves whatever sticks out, which also works for areas that are not
// rectangles. An empty box leaves nothing and so counts as inside; callers need a real rectangle.
bool isInside(const QRect &box, const QRegion &area)
{
    return (QRegion(box) - area).isEmpty();
}

// Visible, not cut short, and wholly inside the area that clips it.
bool isFullyShown(const QLabel *label)
{
    // A null label gives false, so the result of a search can be passed straight in. A width below
    // the size hint means cut text, and the geometry is in the parent's coordinates, the same as
    // the parent's clip.
    return label && label->isVisible() && label->width() >= label->sizeHint().width() &&
           isInside(label->geometry(), clipOf(label->parentWidget()));
}

// Pixels of the image that differ from the reference outside the area.
int changedOutside(const QImage &image, const QImage &reference, const QRegion &area)
{
    int changed = 0;
    // The loops follow the first image's size, so both images must be equally large, and the area
    // must be given in their pixel coordinates.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!area.contains(QPoint(x, y)) && image.pixel(x, y) != reference.pixel(x, y))
                ++changed;
        }
    }
    return changed;
}

} // namespace

class PaymentPanelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listPriceLine_data();
    void listPriceLine();
    void struckListPriceOnlyAboveThePrice();
    void qrCodeScansAsPayUrl_data();
    void qrCodeScansAsPayUrl();
    void placeholderLayerUntilCodeKnown();
    void buttonsEmitTheirSignals_data();
    void buttonsEmitTheirSignals();
    void controlsNamedAndPointing();
    void tickerSlidesChangedText();
    void longTickerNoteScrollsToItsEnd();
    void tickerShowsEveryNoteWhole_data();
    void tickerShowsEveryNoteWhole();
    void tickerSlideStaysInsideThePill_data();
    void tickerSlideStaysInsideThePill();
    void versionNameAbovePrice_data();
    void versionNameAbovePrice();
    void noteUnderTheCode_data();
    void noteUnderTheCode();

private:
    // Looked up on each call because the panel is replaced for every test. The slide is found by
    // its object name, so renaming it in the pill makes this return null.
    TickerPill *ticker() const { return _panel->findChild<TickerPill *>(); }
    QVariantAnimation *tickerSlide() const { return ticker()->findChild<QVariantAnimation *>("tickerSlide"); }

    std::unique_ptr<PaymentPanel> _panel;
};

void PaymentPanelTest::initTestCase()
{
    // The application's fonts, so the Chinese texts are measured and drawn as users see them.
    theme::apply(*static_cast<QApplication *>(QCoreApplication::instance()));
}

// Runs before each data row too. The timing values are handed in and lie between 2 and 100 ms, so
// the ticker's movements fit into the default QTRY waits. Waiting for exposure ensures the panel
// is really on screen before visibility and pixels are checked.
void PaymentPanelTest::init()
{
    _panel = std::make_unique<PaymentPanel>(nullptr, PaymentPanelTiming{100ms, 50ms, 2ms, 100ms});
    _panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
}

void PaymentPanelTest::cleanup()
{
    _panel.reset();
}

void PaymentPanelTest::listPriceLine_data()
{
    QTest::addColumn<QString>("softPrice");
    QTest::addColumn<QString>("couponSoftPrice");
    QTest::addColumn<QString>("expected"); // "" = no line

    QTest::newRow("higher") << "27.00" << "17.00" << "原价 ¥27.00";
    QTest::newRow("equal") << "17.00" << "17.00" << "";
    // Equal as numbers though not as strings, so comparing the texts would wrongly produce a line.
    QTest::newRow("equal, written differently") << "27" << "27.00" << "";
    QTest::newRow("lower") << "17.00" << "27.00" << "";
    QTest::newRow("not a number") << "abc" << "17.00" << "";
    QTest::newRow("price to pay not a number") << "27.00" << "" << "";
    QTest::newRow("one decimal") << "27.5" << "17.00" << "原价 ¥27.50";
    // 17.001 becomes 17.00 in cents, the same as the price to pay. A line here would show a list
    // price that looks no higher than the price itself.
    QTest::newRow("above only by a fraction of a cent") << "17.001" << "17.00" << "";
}

void PaymentPanelTest::listPriceLine()
{
    QFETCH(QString, softPrice);
    QFETCH(QString, couponSoftPrice);
    QFETCH(QString, expected);
    const std::optional<QString> line = PaymentPanel::listPriceLine(softPrice, couponSoftPrice);
    QCOMPARE(line.value_or(QString()), expected);
    // value_or turns a missing line and an empty one into the same string, so this second check
    // insists that no line means no value.
    QCOMPARE(line.has_value(), !expected.isEmpty());
}

// Goes from an order with a higher list price to one with equal prices on the same panel, so the
// line has to disappear again and not merely be absent from the start.
void PaymentPanelTest::struckListPriceOnlyAboveThePrice()
{
    const int height = _panel->height();
    // setOrder takes the price to pay first and the list price second, the reverse of
    // listPriceLine. Swapping them would leave the panel without a list price.
    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=a1");
    QLabel *listPrice = findLabel(*_panel, "原价 ¥27.00");
    QVERIFY(listPrice);
    QVERIFY(listPrice->isVisible());
    QVERIFY(listPrice->font().strikeOut());
    QVERIFY(findLabel(*_panel, "17.00"));
    // Struck out, yet still the real price the buyer compares with: legible at 4.5:1 on the card.
    const QImage panel = _panel->grab().toImage();
    // The grabbed image is in the panel's coordinates, so the label's rectangle is mapped there
    // before its ink is measured.
    const double contrast = inkContrast(panel, QRect(listPrice->mapTo(_panel.get(), QPoint()), listPrice->size()));
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));

    _panel->setOrder("27.00", "27.00", "weixin://wxpay/bizpayurl?pr=a2");
    QVERIFY(!listPrice->isVisible());
    // The label found earlier is hidden, and no other label may show the line in its place.
    for (QLabel *label : _panel->findChildren<QLabel *>())
        QVERIFY2(!label->isVisible() || !label->text().startsWith("原价"), qPrintable(label->text()));
    // The page centres the panel once; the missing line must not make it jump.
    QCOMPARE(_panel->height(), height);
}

void PaymentPanelTest::qrCodeScansAsPayUrl_data()
{
    QTest::addColumn<QString>("payUrl");
    QTest::newRow("short") << "weixin://wxpay/bizpayurl?pr=Xy7Qa2b";
    // A larger version has modules of uneven whole-pixel widths; they must still scan.
    QTest::newRow("long") << "https://pay.torvane.example/checkout?orderId=20240611153045987654321&amount=17.00"
                             "&sign=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
}

// Has an external scanner read a picture of the whole panel, so the code must be found among the
// other contents at the size it is really drawn. Where the tool is not installed the test is
// skipped and does not fail.
void PaymentPanelTest::qrCodeScansAsPayUrl()
{
    QFETCH(QString, payUrl);
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) is not installed");

    _panel->setOrder("17.00", "27.00", payUrl);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("panel.png");
    QVERIFY(_panel->grab().save(file));

    QProcess scan;
    scan.start(zbarimg, {"--raw", "-q", file});
    QVERIFY(scan.waitForFinished(20000));
    // With --raw the tool prints just the decoded content, and trimming removes the line end after
    // it.
    QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), payUrl);
    QCOMPARE(findNamed<QrCodeView>(*_panel, "付款二维码")->text(), payUrl);
}

void PaymentPanelTest::placeholderLayerUntilCodeKnown()
{
    QSignalSpy recreate(_panel.get(), &PaymentPanel::recreateRequested);
    _panel->setOrder("17.00", "27.00", "");
    auto *layer = findNamed<QAbstractButton>(*_panel, "点击获取二维码");
    auto *code = findNamed<QrCodeView>(*_panel, "付款二维码");
    QVERIFY(layer && code);
    QCOMPARE(code->text(), QString("placeholder"));
    QVERIFY(layer->isVisible());
    // Both rectangles are mapped to the panel since the two widgets may have different parents.
    // The layer has to cover the code entirely.
    QVERIFY(QRect(layer->mapTo(_panel.get(), QPoint()), layer->size())
                .contains(QRect(code->mapTo(_panel.get(), QPoint()), code->size())));
    // childAt returns the topmost child at a point. Containment alone would also hold for a layer
    // lying beneath the code, where it would get no clicks.
    QCOMPARE(_panel->childAt(code->mapTo(_panel.get(), code->rect().center())), layer);

    QTest::mouseClick(layer, Qt::LeftButton, {}, layer->rect().center());
    QCOMPARE(recreate.count(), 1);

    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=Xy7Qa2b");
    QVERIFY(!layer->isVisible());
    QCOMPARE(code->text(), QString("weixin://wxpay/bizpayurl?pr=Xy7Qa2b"));
}

void PaymentPanelTest::buttonsEmitTheirSignals_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("emitted");   // the one signal the tap must emit
    QTest::newRow("返回重选") << "返回重选" << "backRequested";
    // The same signal as a click on the placeholder layer: both ask for a new code.
    QTest::newRow("微信支付") << "微信支付" << "recreateRequested";
    QTest::newRow("在线客服") << "在线客服" << "chatRequested";
    QTest::newRow("专业售后") << "专业售后" << "afterSalesRequested";
    QTest::newRow("帮助中心") << "帮助中心" << "ordersRequested";
}

// All five signals are watched for every button, so the test fails when the expected one is
// missing or emitted twice, and also when a click sets off another one besides.
void PaymentPanelTest::buttonsEmitTheirSignals()
{
    QFETCH(QString, button);
    QFETCH(QString, emitted);
    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=Xy7Qa2b");
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    spies["backRequested"] = std::make_unique<QSignalSpy>(_panel.get(), &PaymentPanel::backRequested);
    spies["recreateRequested"] = std::make_unique<QSignalSpy>(_panel.get(), &PaymentPanel::recreateRequested);
    spies["chatRequested"] = std::make_unique<QSignalSpy>(_panel.get(), &PaymentPanel::chatRequested);
    spies["afterSalesRequested"] = std::make_unique<QSignalSpy>(_panel.get(), &PaymentPanel::afterSalesRequested);
    spies["ordersRequested"] = std::make_unique<QSignalSpy>(_panel.get(), &PaymentPanel::ordersRequested);
    auto *target = findNamed<QAbstractButton>(*_panel, button);
    QVERIFY(target && target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    for (const auto &[name, spy] : spies)
        QVERIFY2(spy->count() == (name == emitted ? 1 : 0), qPrintable(name));
}

// The accessible name must equal the caption, which is also what lets the other tests find buttons
// by their visible words.
void PaymentPanelTest::controlsNamedAndPointing()
{
    QStringList names;
    for (QAbstractButton *button : _panel->findChildren<QAbstractButton *>()) {
        QCOMPARE(button->accessibleName(), button->text());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        names << button->accessibleName();
    }
    names.sort();
    // The expected names are in the order sort() gives, by character code and not by position on
    // the panel. Hidden buttons are included, so the placeholder layer is in the list, and a new
    // button has to be added at its sorted place.
    QCOMPARE(names, QStringList({"专业售后", "在线客服", "帮助中心", "微信支付", "点击获取二维码", "返回重选"}));
}

// The first text appears at once, as there is nothing to replace; the second has to slide in. The
// check that it is not yet fully shown must directly follow the call, before the event loop can
// move it.
void PaymentPanelTest::tickerSlidesChangedText()
{
    _panel->setTickerText("客服在线随时解答");
    QVERIFY(isFullyShown(findLabel(*_panel, "客服在线随时解答")));

    _panel->setTickerText("版本可免费更换");
    QLabel *arriving = findLabel(*_panel, "版本可免费更换");
    QVERIFY(arriving && arriving->isVisible());
    QVERIFY2(!isFullyShown(arriving), "a changed text slides in rather than replacing the old one at once");
    QTRY_COMPARE(arriving->x(), 0);
    QVERIFY(isFullyShown(arriving));
    // The old line may be deleted, given another text or merely hidden; each of these is accepted.
    QTRY_VERIFY(!findLabel(*_panel, "客服在线随时解答") ||
                !findLabel(*_panel, "客服在线随时解答")->isVisible());
}

void PaymentPanelTest::longTickerNoteScrollsToItsEnd()
{
    const QString note = "已购订单可在「我的订单」中再次下载";
    // A short text goes first so that the long note arrives by sliding, as it does when notes
    // follow one another.
    _panel->setTickerText("短");
    _panel->setTickerText(note);
    QLabel *line = findLabel(*_panel, note);
    QVERIFY(line);
    const int viewport = line->parentWidget()->width();
    // Shown whole, never cut: wider than the pill, it scrolls until its last character is in view.
    QVERIFY(line->width() > viewport);
    QTRY_COMPARE(line->x() + line->width(), viewport);
}

void PaymentPanelTest::tickerShowsEveryNoteWhole_data()
{
    QTest::addColumn<QString>("note");
    // The rows come from the notes the page really uses, so a note added there is tested without a
    // change here.
    for (const QString &note : MyHomePageState::tickerNotes())
        QTest::newRow(qPrintable(note)) << note;
}

void PaymentPanelTest::tickerShowsEveryNoteWhole()
{
    QFETCH(QString, note);
    // The pill has room for fourteen characters; a longer note rests at its start, then scrolls to its end.
    const bool scrolls = note.size() > 14;

    _panel->setTickerText("短");
    QRect atRest;
    // Connected before the text is set, so the position is taken at the moment the slide finishes.
    // A check made later could find a long note already scrolling and miss its resting place.
    connect(tickerSlide(), &QAbstractAnimation::finished, this, [&] {
        if (QLabel *line = findLabel(*_panel, note))
            atRest = line->geometry();
    });
    _panel->setTickerText(note);
    QLabel *line = findLabel(*_panel, note);
    QVERIFY(line);
    QVERIFY(line->width() >= line->sizeHint().width());
    // A default QRect is invalid, so it turns valid exactly when the handler has recorded the
    // line's geometry.
    QTRY_VERIFY(atRest.isValid());
    QCOMPARE(atRest.x(), 0);

    const QRegion area = clipOf(line->parentWidget());
    if (!scrolls) {
        QVERIFY2(isInside(atRest, area), qPrintable(note));
        return;
    }
    const int viewport = line->parentWidget()->width();
    // right() is x + width - 1, so a line ending flush with the area has its last pixel at
    // viewport - 1.
    QTRY_COMPARE(line->geometry().right(), viewport - 1);
    // Its last character stands whole at the end of the visible area.
    const QRect end(line->geometry().right() - line->fontMetrics().horizontalAdvance(note.back()), line->y(),
                    line->fontMetrics().horizontalAdvance(note.back()), line->height());
    QVERIFY(isInside(end, area));
}

void PaymentPanelTest::tickerSlideStaysInsideThePill_data()
{
    const QString longNote = "已购订单可在「我的订单」中再次下载";
    QTest::addColumn<QStringList>("before"); // all but the first are stopped at 40 % of their slide
    QTest::addColumn<bool>("scrolledToEnd");
    QTest::addColumn<QString>("next");

    QTest::newRow("short after short") << QStringList{"安装问题可联系在线客服"} << false << "手机号码是找回订单的凭证";
    QTest::newRow("short after a long note at its start") << QStringList{longNote} << false << "安装问题可联系在线客服";
    // Here the leaving note starts from a negative x, since its beginning has already moved out of
    // view.
    QTest::newRow("after a long note scrolled to its end") << QStringList{longNote} << true << "付款后将自动下载安装程序";
    QTest::newRow("long after short") << QStringList{"安装问题可联系在线客服"} << false << longNote;
    // The second note is stopped partway in, so the next one has to take over from a line that
    // never reached its place.
    QTest::newRow("while the previous note is still arriving")
        << QStringList{"安装问题可联系在线客服", longNote} << false << "手机号码是找回订单的凭证";
}

// Steps through the slide by hand and compares pictures, so that a line drawn over the border or
// beside the pill is caught at any of eleven moments. The steps are: picture the pill without
// text, bring in the earlier notes, check the visible area, then send the next note.
void PaymentPanelTest::tickerSlideStaysInsideThePill()
{
    QFETCH(QStringList, before);
    QFETCH(bool, scrolledToEnd);
    QFETCH(QString, next);
    TickerPill *pill = ticker();
    QVariantAnimation *slide = tickerSlide();
    QVERIFY(pill && slide);
    // Taken before any text is set: this is the reference for every later picture, so it has to
    // come first.
    const QImage empty = pill->grab().toImage();

    for (int i = 0; i < before.size(); ++i) {
        _panel->setTickerText(before[i]);
        // The first note appears without a slide, so there is nothing to stop. Each later one is
        // held at 40 % of its way.
        if (i > 0) {
            slide->pause();
            slide->setCurrentTime(slide->duration() * 4 / 10);
        }
    }
    QLabel *leaving = findLabel(*_panel, before.back());
    QVERIFY(leaving);
    QWidget *viewport = leaving->parentWidget();
    if (scrolledToEnd)
        QTRY_COMPARE(leaving->geometry().right(), viewport->width() - 1);

    // The area the lines are seen through is all the pill's golden fill: not its border, not the loudspeaker,
    // nothing around the pill.
    const QRegion area = clipOf(viewport).translated(viewport->mapTo(pill, QPoint()));
    for (const QRect &part : area) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QColor c = empty.pixelColor(x, y);
                // Gold means full red, green of at least 200 and blue more than 30 below green.
                // (255, 215, 120) passes; white fails, as 255 + 30 is not below 255.
                QVERIFY2(c.red() == 255 && c.green() >= 200 && c.blue() + 30 < c.green(),
                         qPrintable(QString("(%1, %2) is %3").arg(x).arg(y).arg(c.name())));
            }
        }
    }

    _panel->setTickerText(next);
    QLabel *arriving = findLabel(*_panel, next);
    QVERIFY(arriving);
    // Once paused, the animation moves only when the loop sets its time, so the result does not
    // depend on how fast the machine draws.
    slide->pause();
    int bothInView = 0;
    for (int step = 0; step <= 10; ++step) {
        slide->setCurrentTime(slide->duration() * step / 10);
        const QString when = QString("at %1 %").arg(step * 10);
        QCOMPARE(changedOutside(pill->grab().toImage(), empty, area), 0);
        if (step == 0)
            QVERIFY2(arriving->x() >= viewport->width(), "the new note comes in from the right");
        if (leaving->isVisible()) {
            QVERIFY2(!leaving->geometry().intersects(arriving->geometry()), qPrintable(when));
            // Counts the moments when both notes are partly in view. If there were none, the
            // overlap check above would pass without having tested anything.
            if (leaving->geometry().intersects(viewport->rect()) && arriving->geometry().intersects(viewport->rect()))
                ++bothInView;
        }
    }
    QVERIFY2(bothInView > 0, "the two notes are never seen together, so their overlap was not checked");
    // Setting the time to the full duration ends the animation even though it was paused, so the
    // final state can be checked right after the loop.
    QVERIFY(slide->state() == QAbstractAnimation::Stopped);
    QVERIFY(!leaving->isVisible());
    QCOMPARE(arriving->x(), 0);
}

void PaymentPanelTest::versionNameAbovePrice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // the name as one line; "" = no line shown
    QTest::addColumn<bool>("elided");

    QTest::newRow("short") << "专业版 2024" << "专业版 2024" << false;
    QTest::newRow("markup shown as written") << "<b>专业版</b>" << "<b>专业版</b>" << false;
    // Whitespace is collapsed: the newline and the space become one space, and the trailing tab is
    // dropped.
    QTest::newRow("line breaks joined") << "专业版\n 2024\t" << "专业版 2024" << false;
    const QString longName = "旗舰版 2024 企业增强授权（含三年免费升级与专属技术支持服务）";
    QTest::newRow("too long") << longName << longName << true;
    QTest::newRow("too long, with markup") << "<img src=x>" + longName << "<img src=x>" + longName << true;
    QTest::newRow("empty") << "" << "" << false;
}

// Follows one label through a change of name. The name must not alter the panel's height, must
// stay above the price, and must be shown as written, even when it looks like markup.
void PaymentPanelTest::versionNameAbovePrice()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QFETCH(bool, elided);
    const int height = _panel->height();
    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=a1");
    // A known name is set first so that the label can be found by it. The same pointer then serves
    // for the tested name, including the empty one, by which no label could be looked up.
    _panel->setVersionName("基础版");
    QLabel *label = findNamed<QLabel>(*_panel, "基础版");
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), QString("基础版"));

    _panel->setVersionName(name);
    // Checked before the empty case returns, so a hidden name line must keep its space as well.
    QCOMPARE(_panel->height(), height);
    if (line.isEmpty()) {
        QVERIFY(!label->isVisible());
        return;
    }
    QVERIFY(label->isVisible());
    // The accessible name keeps the whole line even when the visible text is cut.
    QCOMPARE(label->accessibleName(), line);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    QLabel *price = findNamed<QLabel>(*_panel, "¥ 17.00");
    QVERIFY(price);
    // The bottom of the name and the top of the price are both mapped to the panel, because the
    // labels may sit in different parents.
    QVERIFY(label->mapTo(_panel.get(), QPoint(0, label->height())).y() <= price->mapTo(_panel.get(), QPoint()).y());
    if (!elided) {
        QCOMPARE(label->text(), line);
        QVERIFY(label->toolTip().isEmpty());
        return;
    }
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    // Without its ellipsis the visible text must be the beginning of the name: it is cut at the
    // end, not in the middle.
    QVERIFY(line.startsWith(label->text().chopped(1)));
    // The tooltip reads markup, so the name must come through it as written.
    QTextDocument tip;
    // Qt decides from the text itself whether a tooltip is markup. If this were not recognised,
    // the user would see the escaped source, and reading it as HTML below would prove nothing.
    QVERIFY(Qt::mightBeRichText(label->toolTip()));
    tip.setHtml(label->toolTip());
    QCOMPARE(tip.toPlainText(), line);
}

void PaymentPanelTest::noteUnderTheCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PaymentPanel::NoteLook>("look");
    QTest::addColumn<bool>("spinning");
    QTest::newRow("waiting") << "付款后将自动下载安装程序" << PaymentPanel::NoteLook::Waiting << true;
    // Trouble keeps the spinner because checking for the payment goes on; it stops only once the
    // order is gone.
    QTest::newRow("shop out of reach") << "网络连接中断，恢复后将继续确认付款" << PaymentPanel::NoteLook::Trouble << true;
    QTest::newRow("order gone") << "订单已失效，请点击“微信支付”重新生成二维码" << PaymentPanel::NoteLook::Stopped
                                << false;
}

// Checks that each look changes the note's colour and the spinner but leaves the panel's size
// alone.
void PaymentPanelTest::noteUnderTheCode()
{
    QFETCH(QString, text);
    QFETCH(PaymentPanel::NoteLook, look);
    QFETCH(bool, spinning);
    const QSize size = _panel->size();
    _panel->setNote(text, look);
    QLabel *note = findNamed<QLabel>(*_panel, text);
    QVERIFY(note);
    QCOMPARE(note->text(), text);
    // Laid out again on the next turn of the event loop; then the whole line fits.
    QTRY_VERIFY(isFullyShown(note));
    QVERIFY(note->geometry().top() > findNamed<QWidget>(*_panel, "微信支付")->mapTo(_panel.get(), QPoint(0, 0)).y());
    // Spinner has no meta-object of its own, so findChild would take any widget for it.
    QList<Spinner *> spinners;
    for (QWidget *child : _panel->findChildren<QWidget *>())
        if (auto *spinner = dynamic_cast<Spinner *>(child))
            spinners.append(spinner);
    // Exactly one spinner in the whole panel, so the visibility check below is certain to concern
    // the one by the note.
    QCOMPARE(spinners.size(), 1);
    QCOMPARE(spinners.first()->isVisible(), spinning);
    // Grey while all is well; a colour of its own otherwise.
    QCOMPARE(note->palette().color(QPalette::WindowText) == QColor(0x7b8794), look == PaymentPanel::NoteLook::Waiting);
    QCOMPARE(_panel->size(), size);
}

// The test class with its Q_OBJECT is declared in this .cpp, so the generated moc code has to be
// included at the end, after the class is known.
QTEST_MAIN(PaymentPanelTest)
#include "tst_payment_panel.moc"
