/*
 * Checks the arithmetic behind a screen selection: from two drag points to a rectangle, its size
 * text and validity, the places of the label and buttons around it, and finally the region in
 * physical pixels. The functions are pure, so each test only compares inputs with expected numbers
 * and needs no window. Sizes on screen are logical until the last step, which scales them and
 * clips them to the screen.
 */
#include "core/capture/selection_geometry.h"

#include <QTest>

using namespace selection_geometry;

Q_DECLARE_METATYPE(std::optional<QRect>)

class SelectionGeometryTest : public QObject
{
    Q_OBJECT
private slots:
    void dragSpans();
    void validity_data();
    void validity();
    void placement_data();
    void placement();
    void physical_data();
    void physical();
};

void SelectionGeometryTest::dragSpans()
{
    // Dragging up and to the left gives the same rectangle as the opposite direction, with a
    // positive 100 by 50 size. If either end is missing the result is empty.
    QCOMPARE(selection(QPointF(110, 60), QPointF(10, 10)), QRectF(10, 10, 100, 50));
    QCOMPARE(selection(QPointF(5, 5), std::nullopt), QRectF());
    QCOMPARE(selection(std::nullopt, QPointF(5, 5)), QRectF());
}

void SelectionGeometryTest::validity_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("3 × 50: too narrow") << QRectF(10, 10, 3, 50) << false << "3 × 50";
    // The text rounds 3.9 to 4, but validity is judged on the unrounded height, so a selection
    // labelled 50 × 4 can still be refused.
    QTest::newRow("50 × 3.9: too low") << QRectF(10, 10, 50, 3.9) << false << "50 × 4";
    QTest::newRow("4 × 4: just enough") << QRectF(10, 10, 4, 4) << true << "4 × 4";
    QTest::newRow("halves round away from zero") << QRectF(0, 0, 100.5, 49.4) << true << "101 × 49";
}

void SelectionGeometryTest::validity()
{
    QFETCH(QRectF, rect);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    QCOMPARE(isValid(rect), valid);
    QCOMPARE(sizeText(rect), text);
}

void SelectionGeometryTest::placement_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<qreal>("windowHeight");
    QTest::addColumn<QPointF>("label");
    QTest::addColumn<QPointF>("buttons");
    // The label sits 4 right of the left edge and 22 above the top: 200 - 22 = 178. The buttons
    // end at the right edge, 700 - 156 = 544, and start 8 below the bottom, 300 + 8 = 308.
    QTest::newRow("room everywhere") << QRectF(300, 200, 400, 100) << 1000.0 << QPointF(304, 178) << QPointF(544, 308);
    // 22 - 22 = 0 leaves no room above, so the label moves inside, to 22 + 4 = 26.
    QTest::newRow("top edge near the window's: label inside") << QRectF(300, 22, 400, 100) << 1000.0
                                                               << QPointF(304, 26) << QPointF(544, 130);
    // 960 + 8 = 968 would run too low, so the row is held at 1000 - 50 = 950, overlapping the
    // selection.
    QTest::newRow("bottom edge near the window's: buttons kept above it") << QRectF(300, 200, 400, 760) << 1000.0
                                                                          << QPointF(304, 178) << QPointF(544, 950);
    // 400 - 156 = 244 lies left of the selection, so its left edge, 300, is used.
    QTest::newRow("narrow selection: buttons start at its left") << QRectF(300, 200, 100, 100) << 1000.0
                                                                 << QPointF(304, 178) << QPointF(300, 308);
    // The limit 30 - 50 is negative, so the row is stopped at 0.
    QTest::newRow("tiny window: buttons not above its top") << QRectF(0, 0, 40, 20) << 30.0 << QPointF(4, 4)
                                                            << QPointF(0, 0);
}

void SelectionGeometryTest::placement()
{
    QFETCH(QRectF, rect);
    QFETCH(qreal, windowHeight);
    QFETCH(QPointF, label);
    QFETCH(QPointF, buttons);
    QCOMPARE(sizeLabelTopLeft(rect), label);
    QCOMPARE(buttonRowTopLeft(rect, windowHeight), buttons);
}

void SelectionGeometryTest::physical_data()
{
    QTest::addColumn<std::optional<QRectF>>("logical");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<std::optional<QRect>>("region");
    QTest::newRow("150 %: (10,10)–(110,60)") << std::optional(QRectF(10, 10, 100, 50)) << 1.5
                                              << std::optional(QRect(15, 15, 150, 75));
    // 2.5 becomes 3, 12.5 becomes 13 and 7.5 becomes 8. The width is rounded by itself; taking it
    // from rounded edges would give 15 - 3 = 12.
    QTest::newRow("125 %: halves away from zero") << std::optional(QRectF(2, 2, 10, 6)) << 1.25
                                                   << std::optional(QRect(3, 3, 13, 8));
    // Scaled, it spans 1800 to 2100 and 1050 to 1200; the screen ends at 1920 and 1080, leaving
    // 120 by 30.
    QTest::newRow("touching the right and bottom edges: clipped") << std::optional(QRectF(1200, 700, 200, 100)) << 1.5
                                                                   << std::optional(QRect(1800, 1050, 120, 30));
    // 1279 × 1.5 = 1918.5 rounds to 1919, which leaves a single column on the screen, too narrow
    // to count as a region.
    QTest::newRow("a sliver left after clipping") << std::optional(QRectF(1279, 10, 50, 50)) << 1.5
                                                   << std::optional<QRect>();
    QTest::newRow("1 physical pixel wide") << std::optional(QRectF(10, 10, 1, 50)) << 1.0 << std::optional<QRect>();
    QTest::newRow("cancelled") << std::optional<QRectF>() << 1.0 << std::optional<QRect>();
    QTest::newRow("empty") << std::optional(QRectF(10, 10, 0, 50)) << 1.0 << std::optional<QRect>();
}

void SelectionGeometryTest::physical()
{
    QFETCH(std::optional<QRectF>, logical);
    QFETCH(qreal, ratio);
    QFETCH(std::optional<QRect>, region);
    // The screen size is given in physical pixels, so clipping has to come after scaling.
    QCOMPARE(physicalRegion(logical, ratio, QSize(1920, 1080)), region);
}

QTEST_GUILESS_MAIN(SelectionGeometryTest)
#include "tst_selection_geometry.moc"
