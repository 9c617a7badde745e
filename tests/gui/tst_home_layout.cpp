/*
 * Runs the home page inside a real window on a fake platform and checks its geometry, its phases,
 * the phone field, the background and the blink animation. init() builds a fresh platform and
 * window before each test and cleanup() takes them down, so no test depends on another. Some tests
 * push the page's state and look at the widgets, others send keys and clicks and look at the
 * state, so both directions of the binding are covered. Whatever arrives late, such as the toast
 * or the decoded background, is polled instead of checked once.
 */
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/assets.h"
#include "gui/home/my_home_page.h"
#include "gui/home/side_button_area.h"
#include "gui/widgets/blink_animation.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using Phase = MyHomePageState::Phase;

namespace {

// A panel that does not exist counts as not shown, so layoutByPhase() can ask for the panels of
// other phases without checking for null first.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

// The widget counts as within itself, and null is within nothing. childAt() returns the deepest
// child under a point, so a click target has to be recognised through its parents.
bool isWithin(QWidget *widget, QWidget *ancestor)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget == ancestor)
            return true;
    }
    return false;
}

} // namespace

class HomeLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void selectionFrame();
    void layoutByPhase_data();
    void layoutByPhase();
    void accessibleControls();
    void phoneFieldMirrorsState();
    void phoneFieldRulesWithKeys();
    void pastedNumberAndRefusalToast();
    void backgroundCoversWindow();
    void blinkPulsesBetweenBounds();

private:
    // The window is built over this platform and must go first. cleanup() resets them in that
    // order, and declaring the platform before the window gives the same order on destruction.
    std::unique_ptr<FakePlatform> _platform;
    std::unique_ptr<AppWindow> _window;
    // Owned by the window, so it is valid only from init() until cleanup(); the next init() sets
    // it again.
    MyHomePage *_page = nullptr;
};

void HomeLayoutTest::init()
{
    _platform = std::make_unique<FakePlatform>();
    AppContext context{*_platform, offlineSettings(), {}, {}};
    _window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(_window->isVisible());
    _page = qobject_cast<MyHomePage *>(_window->page());
    QVERIFY(_page);
}

void HomeLayoutTest::cleanup()
{
    _window.reset();
    _platform.reset();
}

void HomeLayoutTest::selectionFrame()
{
    QCOMPARE(_page->size(), QSize(1050, 641));
    const QRect left = _page->leftContent()->geometry();
    QCOMPARE(left.width(), MyHomePage::kLeftContentWidth);
    QCOMPARE(left.left(), 0);
    // QRect::bottom() and right() name the last pixel inside, hence the - 1: a full-height column
    // in a 641 pixel page ends at 640. Likewise a right edge at 1029 in a 1050 pixel page leaves
    // the margin of 20 below.
    QCOMPARE(left.bottom(), _page->height() - 1);

    const QRect side = _page->sideButtons()->geometry();
    QCOMPARE(side.top(), 20);
    QCOMPARE(_page->width() - 1 - side.right(), 20);

    auto *activate = _page->findChild<QPushButton *>();
    const auto buttons = _page->findChildren<QPushButton *>();
    // The result is dereferenced directly, so the page must hold a button with exactly this text.
    activate = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "立即激活"; });
    QCOMPARE(activate->size(), QSize(180, 126));
    QVERIFY(activate->isEnabled());
}

void HomeLayoutTest::layoutByPhase_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("payment");
    QTest::addColumn<bool>("paySuccess");
    QTest::addColumn<bool>("blocked");

    QTest::newRow("selection") << Phase::Selection << true << false << false << false;
    // The one phase that blocks input: the selection stays in view underneath the dim layer.
    QTest::newRow("order creation") << Phase::OrderCreation << true << false << false << true;
    QTest::newRow("payment") << Phase::Payment << false << true << false << false;
    QTest::newRow("pay success") << Phase::PaySuccess << false << false << true << false;
}

void HomeLayoutTest::layoutByPhase()
{
    QFETCH(Phase, phase);
    QFETCH(bool, blocked);
    // Jumps straight to the phase without playing through the steps before it. The checks follow
    // without a wait, so the page has to update within this call.
    MyHomePageStateTestAccess::enterPhase(_page->state(), phase);

    // QTEST fetches the expected value from the named column itself, which is why these three
    // columns have no QFETCH above.
    QTEST(_page->selectionBlock()->isVisible(), "selection");
    QTEST(isShown(_page->paymentPanel()), "payment");
    QTEST(isShown(_page->paySuccessView()), "paySuccess");
    QCOMPARE(isShown(_page->progressLayer()), blocked);
    if (isShown(_page->paymentPanel()))
    {
        // QRectF keeps half pixels that QRect::center() would round away. A panel 801 wide in a
        // page of 1050 starts at 124 and has its centre at 524.5 against 525, so up to half a
        // pixel off on each axis is accepted.
        const QPointF offCentre = QRectF(_page->paymentPanel()->geometry()).center() - QRectF(_page->rect()).center();
        QVERIFY(offCentre.manhattanLength() <= 1);
    }
    if (isShown(_page->paySuccessView()))
        QCOMPARE(_page->leftContent()->geometry().bottomLeft(), QPoint(0, _page->height() - 1));

    // Whatever is on top under the pointer gets the click: the dim layer while it is shown.
    for (QWidget *target : {static_cast<QWidget *>(_page->sideButtons()->chatButton()), _page->leftContent()}) {
        // Some phases hide a target, and a hidden widget cannot be hit.
        if (!target->isVisible())
            continue;
        const QPoint centre = target->mapTo(_page, target->rect().center());
        QWidget *hit = _page->childAt(centre);
        QVERIFY(blocked ? isWithin(hit, _page->progressLayer()) : isWithin(hit, target));
    }
    if (blocked) {
        QCOMPARE(_page->progressLayer()->geometry(), _page->rect());
        QVERIFY(_page->progressLayer()->findChild<QWidget *>());
    }
}

void HomeLayoutTest::accessibleControls()
{
    QStringList names;
    for (QWidget *control : _page->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control) ||
            qobject_cast<QComboBox *>(control)) {
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
            names << control->accessibleName();
        }
    }
    for (const char *expected : {"选择版本", "手机号码", "立即激活", "联系客服", "软件售后", "我的订单"})
        QVERIFY2(names.contains(QString::fromUtf8(expected)), expected);
}

void HomeLayoutTest::phoneFieldMirrorsState()
{
    auto *field = _page->findChild<QLineEdit *>();
    QCOMPARE(field->accessibleName(), QString("手机号码"));
    // Typing must reach the state, and a text set on the state must reach the field.
    QTest::keyClicks(field, "1380013");
    QCOMPARE(_page->state().phoneController().text(), QString("1380013"));
    _page->state().phoneController().setText("15900000000");
    QCOMPARE(field->text(), QString("15900000000"));
}

void HomeLayoutTest::phoneFieldRulesWithKeys()
{
    auto *field = _page->findChild<QLineEdit *>();
    field->setFocus();
    // Twelve keys, ten digits: the letter and the space are dropped as they are typed.
    QTest::keyClicks(field, "138a0013 800");
    QCOMPARE(field->text(), QString("1380013800"));

    // An edit in the middle still leaves the caret at the end.
    field->setCursorPosition(3);
    // Inserting 5 after 138 makes the eleventh digit, which fills the field.
    QTest::keyClick(field, Qt::Key_5);
    QCOMPARE(field->text(), QString("13850013800"));
    QCOMPARE(field->cursorPosition(), 11);

    // A full field refuses more, wherever the caret is.
    field->setCursorPosition(2);
    // A twelfth digit is refused outright; it does not push the last one out.
    QTest::keyClick(field, Qt::Key_7);
    QCOMPARE(field->text(), QString("13850013800"));
    QCOMPARE(field->cursorPosition(), 11);
    QCOMPARE(_page->state().phoneController().text(), QString("13850013800"));
}

void HomeLayoutTest::pastedNumberAndRefusalToast()
{
    auto *field = _page->findChild<QLineEdit *>();
    field->setFocus();
    QTest::keyClicks(field, "139");
    QGuiApplication::clipboard()->setText(QStringLiteral("+86 138 0013 8000"));
    field->selectAll();
    // The paste replaces the selected 139. The text has 13 digits, so the country code must go
    // before the length limit applies: cutting 8613800138000 to eleven would leave 86138001380.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QString("13800138000"));
    QCOMPARE(_page->state().phoneController().text(), QString("13800138000"));

    // A refusal is read while "立即激活" stays in sight, to be pressed again.
    field->selectAll();
    QTest::keyClicks(field, "138");
    const auto buttons = _page->findChildren<QPushButton *>();
    QPushButton *activate = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "立即激活"; });
    QTest::mouseClick(activate, Qt::LeftButton);
    QWidget *toast = nullptr;
    // The toast appears some time after the click, so each retry looks it up again.
    QTRY_VERIFY((toast = _page->findChild<QWidget *>(QStringLiteral("toast"))) && toast->isVisible());
    QVERIFY2(!toast->accessibleName().isEmpty(), "the toast names its text");
    // The button is mapped into page coordinates to match the toast's geometry, which is relative
    // to the toast's parent.
    const QRect button(activate->mapTo(_page, QPoint(0, 0)), activate->size());
    QVERIFY2(!toast->geometry().intersects(button), qPrintable(QStringLiteral("%1 over %2").arg(
        QString::number(toast->y()), QString::number(button.y()))));
    QVERIFY(_page->rect().contains(toast->geometry()));
}

void HomeLayoutTest::backgroundCoversWindow()
{
    // The packaged picture is decoded on another thread; the page must pick it up by itself and then
    // show it, unscaled at the window's own size, into every corner.
    const QImage picture(assetPath(QStringLiteral("assets/background.png")));
    // The probes compare pixels at equal coordinates, which makes sense only while picture and
    // page have the same size.
    QCOMPARE(picture.size(), _page->size());
    const QList<QPoint> probes{QPoint(1, 1), QPoint(picture.width() - 2, 1), QPoint(1, picture.height() - 2),
                               QPoint(picture.width() - 2, picture.height() - 2), QPoint(787, 160)};
    const auto showsPicture = [&] {
        QImage shot(_page->size(), QImage::Format_RGB32);
        _page->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground); // the page alone
        return std::all_of(probes.begin(), probes.end(),
                           [&](QPoint p) { return shot.pixelColor(p) == picture.pixelColor(p); });
    };
    QTRY_VERIFY(showsPicture());
}

void HomeLayoutTest::blinkPulsesBetweenBounds()
{
    BlinkAnimation blink(std::chrono::milliseconds(40));
    // Both start outside the opacity range, so the first value replaces them and the wait cannot
    // succeed before one has arrived.
    qreal low = 2, high = -1;
    connect(&blink, &BlinkAnimation::opacityChanged, this, [&](qreal opacity) {
        low = std::min(low, opacity);
        high = std::max(high, opacity);
    });
    blink.start();
    // Values come in steps and need not land on the ends, so getting near both is enough; the
    // checks below hold the limits, with a margin for floating-point error.
    QTRY_VERIFY(low < 0.4 && high > 0.9);
    QVERIFY(low >= 0.3 - 1e-9);
    QVERIFY(high <= 1.0 + 1e-9);
}

QTEST_MAIN(HomeLayoutTest)
#include "tst_home_layout.moc"
