/*
 * Drives a RegionSelector with mouse and key events and checks what it shows during a drag and
 * what its finished signal carries. Stage sets up the window, the selector and a spy on that
 * signal, and sends presses, moves and releases in the selector's own coordinates. Confirming
 * gives the chosen rectangle; cancelling or Esc gives an empty optional. A selection that is too
 * thin gives no signal.
 */
#include "gui/chat/region_selector.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets the signal's argument travel in a QVariant, from which result() takes it back.
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// A window with a selector over a plain picture, as the chat window holds it in full screen.
struct Stage
{
    Stage()
    {
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Only an active window can give its child the keyboard focus, which the Esc case waits
        // for.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        selector = new RegionSelector(picture, &window);
        // Connected before any input is sent, so no emission can be missed.
        spy = std::make_unique<QSignalSpy>(selector.data(), &RegionSelector::finished);
    }

    void press(QPoint at) { QTest::mousePress(selector, Qt::LeftButton, {}, at); }
    void move(QPoint to) { QTest::mouseMove(selector, to); }
    void release(QPoint at) { QTest::mouseRelease(selector, Qt::LeftButton, {}, at); }
    void drag(QPoint from, QPoint to)
    {
        press(from);
        move(to);
        release(to);
    }
    // Needs at least one emission: first() on an empty list is not allowed, so the tests check the
    // spy's size before calling this.
    std::optional<QRectF> result() const { return spy->first().first().value<std::optional<QRectF>>(); }

    QWidget window;
    // Turns null once the selector is deleted, so a test can wait for it to go.
    QPointer<RegionSelector> selector;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

class RegionSelectorTest : public QObject
{
    Q_OBJECT
private slots:
    void confirmedSelection();
    void tooSmallOffersNothing();
    void newDragHidesButtonsUntilRelease();
    void escapeAndCancelGiveNothing_data();
    void escapeAndCancelGiveNothing();
};

void RegionSelectorTest::confirmedSelection()
{
    Stage stage;
    // The drag runs up and to the left, so the corners must be put in order: from (110, 160) to
    // (10, 110) gives x 10, y 110, 100 wide and 50 high.
    stage.press(QPoint(110, 160));
    stage.move(QPoint(10, 110));
    // Dragging: the size shows, the buttons wait for the release.
    QVERIFY(stage.selector->sizeLabel()->isVisible());
    QCOMPARE(stage.selector->sizeLabel()->text(), QStringLiteral("100 × 50"));
    // 4 px right of the selection's left edge and 22 px above its top: 10 + 4 and 110 - 22.
    QCOMPARE(stage.selector->sizeLabel()->pos(), QPoint(14, 88));
    QVERIFY(!stage.selector->confirmButton()->isVisible());
    stage.release(QPoint(10, 110));
    QVERIFY(stage.selector->confirmButton()->isVisible());
    QVERIFY(stage.selector->cancelButton()->isVisible());
    QVERIFY(stage.selector->confirmButton()->width() >= 70);

    QTest::mouseClick(stage.selector->confirmButton(), Qt::LeftButton);
    QCOMPARE(stage.spy->size(), 1);
    QCOMPARE(stage.result(), std::optional(QRectF(10, 110, 100, 50)));
    QTRY_VERIFY(!stage.selector);
}

void RegionSelectorTest::tooSmallOffersNothing()
{
    Stage stage;
    // 3 px wide but 50 px high: one short side is enough to drop the selection.
    stage.drag(QPoint(10, 200), QPoint(13, 250));
    QVERIFY(!stage.selector->sizeLabel()->isVisible());
    QVERIFY(!stage.selector->confirmButton()->isVisible());
    // The whole picture stays dimmed: no hole where the sliver is.
    const QImage shot = stage.selector->grab().toImage();
    // The first point lies inside the sliver, the second far outside. The picture has one colour,
    // so equal pixels mean equal dimming.
    QCOMPARE(shot.pixelColor(11, 230), shot.pixelColor(400, 300));
    QVERIFY(stage.spy->isEmpty());
}

void RegionSelectorTest::newDragHidesButtonsUntilRelease()
{
    Stage stage;
    stage.drag(QPoint(100, 100), QPoint(300, 300));
    QVERIFY(stage.selector->confirmButton()->isVisible());
    const QImage shot = stage.selector->grab().toImage();
    QVERIFY(shot.pixelColor(200, 200) != shot.pixelColor(400, 400));   // the region shows undimmed

    // Pressing outside the old selection starts a new one, and the buttons of the old one must not
    // stay behind.
    stage.press(QPoint(400, 400));
    stage.move(QPoint(500, 450));
    QVERIFY(!stage.selector->confirmButton()->isVisible());
    QCOMPARE(stage.selector->selection(), QRectF(400, 400, 100, 50));
    stage.release(QPoint(500, 450));
    QVERIFY(stage.selector->confirmButton()->isVisible());
    // "取消" and "确认" sit 8 px below the selection, ending near its right edge.
    const QWidget *row = stage.selector->confirmButton()->parentWidget();
    // The selection ends at 400 + 50 = 450, and 8 more gives 458.
    QCOMPARE(row->y(), 458);
    QCOMPARE(row->x(), 400);
}

void RegionSelectorTest::escapeAndCancelGiveNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("取消") << false;
}

void RegionSelectorTest::escapeAndCancelGiveNothing()
{
    QFETCH(bool, escape);
    Stage stage;
    stage.drag(QPoint(100, 100), QPoint(300, 300));
    if (escape) {
        // keyClick() hands the key straight to the selector, so this check is what shows that a
        // real key press would reach it.
        QTRY_VERIFY(stage.selector->hasFocus());
        QTest::keyClick(stage.selector, Qt::Key_Escape);
    } else {
        QTest::mouseClick(stage.selector->cancelButton(), Qt::LeftButton);
    }
    // Giving up still emits the signal once, with no region in it, so whoever waits for the
    // selector always gets an answer.
    QCOMPARE(stage.spy->size(), 1);
    QCOMPARE(stage.result(), std::optional<QRectF>());
}

QTEST_MAIN(RegionSelectorTest)
#include "tst_region_selector.moc"
