#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

// Runs on three screens of 1366 × 768 less a 40-pixel taskbar, at 100 %, 125 % and 150 % (see
// small_screens.json): the window must fit the screen and every control must stay reachable.
class WindowFitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fitsTheScreen_data();
    void fitsTheScreen();
};

void WindowFitTest::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 3);
    QCOMPARE(QGuiApplication::screens().at(1)->availableGeometry().size(), QSize(1093, 582));
}

void WindowFitTest::fitsTheScreen_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("control");   // a button at the far bottom or right of the page
    QTest::addColumn<QSize>("windowSize");   // when the page fits
    QTest::addColumn<QSize>("pageSize");     // at least, when the window scrolls it
    QTest::addColumn<bool>("scrolls");

    const QStringList shop;
    const QStringList chat{"--cs", "--device=AA:BB:CC:DD:EE:FF"};
    const QSize shopDesign(1050, 641);
    QTest::newRow("shop, 100 %") << 0 << shop << "立即激活" << shopDesign << shopDesign << false;
    QTest::newRow("shop, 125 %") << 1 << shop << "立即激活" << QSize() << shopDesign << true;
    QTest::newRow("shop, 150 %") << 2 << shop << "立即激活" << QSize() << shopDesign << true;
    // The chat window may shrink to 700 × 500; below that it scrolls too.
    QTest::newRow("chat, 100 %") << 0 << chat << "发送(S)" << QSize(850, 620) << QSize() << false;
    QTest::newRow("chat, 125 %") << 1 << chat << "发送(S)" << QSize(850, 582) << QSize() << false;
    QTest::newRow("chat, 150 %") << 2 << chat << "发送(S)" << QSize() << QSize(700, 500) << true;
}

void WindowFitTest::fitsTheScreen()
{
    QFETCH(int, screen);
    QFETCH(QStringList, arguments);
    QFETCH(QString, control);
    QFETCH(QSize, windowSize);
    QFETCH(QSize, pageSize);
    QFETCH(bool, scrolls);
    QScreen *target = QGuiApplication::screens().at(screen);
    const QRect available = target->availableGeometry();

    FakePlatform platform;
    AppContext context{platform, offlineSettings(), {}, {}};
    const std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse(arguments), context);
    window->setScreen(target);
    QTRY_VERIFY(window->isVisible());

    // A logical pixel more where the scaled size rounds up to the screen's last device pixel.
    QVERIFY2(available.adjusted(0, 0, 1, 1).contains(window->geometry()), qPrintable(QStringLiteral("%1,%2 %3×%4 on %5×%6")
                                                                  .arg(window->x()).arg(window->y())
                                                                  .arg(window->width()).arg(window->height())
                                                                  .arg(available.width()).arg(available.height())));
    auto *scroller = window->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(scroller != nullptr, scrolls);
    if (!scrolls) {
        QVERIFY(qAbs(window->width() - windowSize.width()) <= 1 && qAbs(window->height() - windowSize.height()) <= 1);
        return;
    }
    // The page keeps the size it was designed for; the window shows part of it and scrolls to the rest.
    QVERIFY(window->page()->width() >= pageSize.width() && window->page()->height() >= pageSize.height());
    QPushButton *button = nullptr;
    for (QPushButton *candidate : window->page()->findChildren<QPushButton *>()) {
        if (candidate->text() == control)
            button = candidate;
    }
    QVERIFY(button);
    scroller->ensureWidgetVisible(button, 0, 0);
    const QRect shown(button->mapTo(scroller->viewport(), QPoint()), button->size());
    QVERIFY2(scroller->viewport()->rect().contains(shown), qPrintable(control));
}

QTEST_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
