// The capture flow on a real window offscreen, scaled to 150 %: the picture and the selector are the
// test's, or the real selector driven with the mouse; the saved PNG is read back from disk.
#include "core/async_test_support.h"

#include "gui/chat/region_selector.h"
#include "gui/chat/screen_capture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Outcome = Fallible<std::optional<QString>>;

namespace {

// Every physical pixel tells where it came from.
QImage markedScreen()
{
    // Red holds the low 8 bits of x, green holds y, and blue is 100 from column 256 on. Pixel
    // (270, 40) is (14, 40, 100), and no two pixels are alike.
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x & 255, y, (x >> 8) * 100));
    }
    return picture;
}

struct Stage
{
    Stage()
    {
        window.setGeometry(120, 80, 400, 300);
        window.show();
        window.activateWindow();
        // Read back after showing, so the later comparison uses the geometry the window really
        // got.
        normal = window.geometry();
    }

    // Starts the flow and returns at once. The shared optional stays empty until the flow ends, so
    // callers wait for it to hold a value.
    std::shared_ptr<std::optional<Outcome>> run(screen_capture::Sources sources)
    {
        return async_test::start(screen_capture::run(&window, folder.path(), {10ms, 10ms}, std::move(sources)));
    }

    // The window must be ready for the user when the flow ends, whatever it ended with.
    void expectWindowBack()
    {
        QVERIFY(window.isVisible());
        QVERIFY(!window.isFullScreen());
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.geometry(), normal);
    }

    QWidget window;
    QRect normal;
    // Deleted with the Stage, so a saved file has to be read before the test returns.
    QTemporaryDir folder;
};

} // namespace

// Runs the whole capture flow with replaced sources: grabScreen supplies a known picture and
// selectRegion the choice, in logical pixels. The saved file is compared with the marked screen in
// physical pixels, and the window must be back as it was after every outcome.
class ScreenCaptureTest : public QObject
{
    Q_OBJECT
private slots:
    void regionInPhysicalPixels_data();
    void regionInPhysicalPixels();
    void screenThatCannotBeCopied();
    void realSelector_data();
    void realSelector();
};

void ScreenCaptureTest::regionInPhysicalPixels_data()
{
    QTest::addColumn<std::optional<QRectF>>("chosen");   // logical pixels
    QTest::addColumn<QRect>("saved");                    // physical pixels of the screen; empty: no file
    // Times 1.5, the corners (10, 10) and (110, 60) become (15, 15) and (165, 90), so 150 × 75
    // pixels are saved.
    QTest::newRow("150 %") << std::optional(QRectF(QPointF(10, 10), QPointF(110, 60))) << QRect(15, 15, 150, 75);
    // Scaled, the region runs from (225, 150) to (600, 450); the 300 × 200 picture cuts it to 75 ×
    // 50.
    QTest::newRow("over the right and bottom edges")
        << std::optional(QRectF(QPointF(150, 100), QPointF(400, 300))) << QRect(225, 150, 75, 50);
    // 199 × 1.5 = 298.5, which leaves 1.5 pixels before the edge at 300.
    QTest::newRow("less than 2 physical pixels left")
        << std::optional(QRectF(QPointF(199, 100), QPointF(260, 150))) << QRect();
    QTest::newRow("cancelled") << std::optional<QRectF>() << QRect();
}

void ScreenCaptureTest::regionInPhysicalPixels()
{
    QFETCH(std::optional<QRectF>, chosen);
    QFETCH(QRect, saved);
    // The expected rectangles hold at this ratio only; main() sets it.
    QCOMPARE(qApp->devicePixelRatio(), 1.5);
    Stage stage;
    const QImage screen = markedScreen();
    // A failing QVERIFY leaves its function with a plain return, which neither lambda below can
    // do, so they note what they saw and the test checks it afterwards.
    bool windowHiddenAtGrab = false;
    bool fullScreenAtSelection = false;
    screen_capture::Sources sources;
    sources.grabScreen = [&] {
        // Hidden or minimized will both do: what matters is that the window is not in the picture.
        windowHiddenAtGrab = !stage.window.isVisible() || stage.window.isMinimized();
        return screen;
    };
    sources.selectRegion = [&](QWidget *window, QImage picture) -> QCoro::Task<std::optional<QRectF>> {
        // The selector must get the very picture that was grabbed, in the flow's own window,
        // covering the whole screen.
        fullScreenAtSelection = window == &stage.window && window->isFullScreen() && picture == screen
                                && window->geometry() == QGuiApplication::primaryScreen()->geometry();
        co_return chosen;
    };

    const auto outcome = stage.run(sources);
    QTRY_VERIFY(outcome->has_value());
    QVERIFY(windowHiddenAtGrab);
    QVERIFY(fullScreenAtSelection);
    stage.expectWindowBack();
    QVERIFY((*outcome)->ok());
    const std::optional<QString> path = (*outcome)->value();
    QCOMPARE(path.has_value(), !saved.isEmpty());
    if (!path) {
        // A cancelled or too small region must leave nothing behind on disk.
        QVERIFY(QDir(stage.folder.path()).isEmpty());
        return;
    }
    QVERIFY(QFileInfo(*path).fileName().startsWith("cs_screenshot_"));
    QVERIFY(path->endsWith(".png"));
    const QImage file(*path, "PNG");
    QCOMPARE(file.size(), saved.size());
    QCOMPARE(file.pixel(0, 0), screen.pixel(saved.topLeft()));
    // Two opposite corners and the size together pin down the cut. bottomRight() is the last pixel
    // inside: (164, 89) for the first row.
    QCOMPARE(file.pixel(file.width() - 1, file.height() - 1), screen.pixel(saved.bottomRight()));
}

void ScreenCaptureTest::screenThatCannotBeCopied()
{
    Stage stage;
    bool asked = false;
    screen_capture::Sources sources;
    // A null image stands for a failed grab. The flow then ends like a cancelled one, ok but
    // without a path, and never asks for a region.
    sources.grabScreen = [] { return QImage(); };
    sources.selectRegion = [&](QWidget *, QImage) -> QCoro::Task<std::optional<QRectF>> {
        asked = true;
        co_return std::nullopt;
    };
    const auto outcome = stage.run(sources);
    QTRY_VERIFY(outcome->has_value());
    QVERIFY((*outcome)->ok() && !(*outcome)->value());
    QVERIFY(!asked);
    stage.expectWindowBack();
}

void ScreenCaptureTest::realSelector_data()
{
    QTest::addColumn<bool>("confirm");   // "确认" after the drag, else Esc
    QTest::newRow("确认") << true;
    QTest::newRow("Esc") << false;
}

void ScreenCaptureTest::realSelector()
{
    QFETCH(bool, confirm);
    Stage stage;
    const QImage screen = markedScreen();
    screen_capture::Sources sources = screen_capture::nativeSources();
    // Only the grab is replaced, so the real selector works on a picture whose pixels are known.
    sources.grabScreen = [&] { return screen; };
    const auto outcome = stage.run(sources);

    RegionSelector *selector = nullptr;
    // The flow creates the selector some time after it starts, so the window's children are
    // searched until it appears.
    QTRY_VERIFY((selector = stage.window.findChild<RegionSelector *>()) && selector->isVisible());
    QTRY_VERIFY(stage.window.isFullScreen());
    // The 40 × 40 logical drag from (20, 30) is 60 × 60 physical pixels from (30, 45), which the
    // saved file is checked against.
    QTest::mousePress(selector, Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(selector, QPoint(60, 70));
    QTest::mouseRelease(selector, Qt::LeftButton, {}, QPoint(60, 70));
    if (confirm) {
        QTRY_VERIFY(selector->confirmButton()->isVisible());
        QTest::mouseClick(selector->confirmButton(), Qt::LeftButton);
    } else {
        QTest::keyClick(selector, Qt::Key_Escape);
    }

    QTRY_VERIFY(outcome->has_value());
    // The selector may outlive the result for a moment, so its removal is waited for separately.
    QTRY_VERIFY(!stage.window.findChild<RegionSelector *>());
    stage.expectWindowBack();
    QCOMPARE((*outcome)->value().has_value(), confirm);
    if (confirm) {
        const QImage file(*(*outcome)->value(), "PNG");
        QCOMPARE(file.size(), QSize(60, 60));
        QCOMPARE(file.pixel(0, 0), screen.pixel(30, 45));
    }
}

int main(int argc, char **argv)
{
    // A display scaled to 150 %, so logical and physical pixels differ.
    qputenv("QT_SCALE_FACTOR", "1.5");
    // Qt reads the scale factor while the application object starts, so the variable must be set
    // before this line. That is why the test has its own main() instead of QTEST_MAIN.
    QApplication app(argc, argv);
    ScreenCaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_capture.moc"
