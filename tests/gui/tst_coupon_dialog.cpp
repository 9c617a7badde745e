// The retention coupon popup as a user meets it: real widgets offscreen, the real probe over loopback.
#include "core/fake_http_server.h"
#include "pages/coupon_clock.h"
#include "pages/home_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/home/coupon_dialog.h"
#include "gui/home/coupon_parts.h"
#include "gui/home/my_home_page.h"
#include "gui/home/ticket_painter.h"
#include "gui/theme.h"
#include "gui/widgets/modal_overlay.h"
#include "gui/widgets/scale_effect.h"
#include "gui/widgets/spinner.h"
#include "pages/home/coupon_amount.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {

// The amount is taken by value, so the coroutine's frame holds its own copy and does not depend on
// the lambda that started it.
QCoro::Task<QString> answer(QString amount)
{
    co_return amount;
}

// Stands in for the probe where a test is not about the network. The owner is ignored, since there
// is no request to end with the popup.
CouponAmountSource answering(const QString &amount)
{
    return [amount](QObject *) { return answer(amount); };
}

// The real probe against a test server, owned by the popup as the page's is.
CouponAmountSource probing(const FakeHttpServer &server, std::chrono::milliseconds deadline = 10s)
{
    // The address is read once, when the source is built, so the returned function keeps no
    // reference to the server object.
    return [url = server.url(), deadline](QObject *owner) {
        ShopTimeouts timeouts;
        timeouts.couponProbe = deadline;
        return (new CouponAmountProbe(url, timeouts, owner))->fetch("1", QString());
    };
}

// Searches the descendants, not the root itself, and returns the first match or null. Callers
// check the result with QVERIFY, which leaves the test before a null is used.
template<typename T>
T *named(const QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>()) {
        if (child->accessibleName() == name)
            return child;
    }
    return nullptr;
}

// The countdown reads as it shows; what it is comes as its description.
QLabel *timeLabel(const CouponDialog *dialog)
{
    // The label's text changes with every second, so the fixed description is what finds it.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->accessibleDescription() == QStringLiteral("剩余时间"))
            return label;
    }
    return nullptr;
}

// Without a ScaleEffect the result is -1, which lies below the 1.0 that countdownAndClaimPulse
// demands as its lowest value, so a missing effect fails there instead of passing as "no pulse".
qreal pulseOf(const QWidget *widget)
{
    const auto *effect = qobject_cast<ScaleEffect *>(widget->graphicsEffect());
    return effect ? effect->scale() : -1;
}

// pill() is in the button's own coordinates and covers only part of the widget. Aiming at its
// centre makes the press land on the painted shape whatever room is left around it.
void clickPill(ClaimButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->pill().center().toPoint());
}

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so each
// starts with a fresh page, clock and offer. Most popup tests go through open(); those about the
// real page build a whole window with createWindow() and leave _page unused.
class CouponDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formattedTime_data();
    void formattedTime();
    void layoutAsDescribed();
    void zoomsInAndIgnoresTapsBeside();
    void spinnerThenTheShopsAmount();
    void closingThePopupEndsTheProbe();
    void countdownToOneDeadline();
    void claimShowsSpinnerThenClaimsOnce();
    void expiredOfferClaimsNothing_data();
    void expiredOfferClaimsNothing();
    void countdownAndClaimPulse();
    void ticketOutline_data();
    void ticketOutline();
    void ticketPaintedWhiteWithOpenNotches();
    void pageKeepsOnePopup();
    void closesFromTheStart_data();
    void closesFromTheStart();
    void windowCloseOffersThenCloses();
    void afterRestartCountsDownToTheSameDeadline();

private:
    // The defaults keep the real waiting short. The first value is the tick, which
    // expiredOfferClaimsNothing stretches to 60 s to keep it out of the way; the second is the
    // zoom, which zoomsInAndIgnoresTapsBeside stretches to 500 ms to have time to watch it.
    CouponDialog *open(CouponAmountSource source, CouponDialogTiming timing = {20ms, 50ms, 100ms});

    // The popup works on the offer, and the offer on the clock's timing, so the three are made in
    // the order clock, offer, popup and cleanup() takes them down the other way round.
    std::unique_ptr<QWidget> _page;
    std::unique_ptr<ManualClock> _clock;
    std::unique_ptr<CouponOffer> _offer;
    // Not owned here, and replaced by each open(). A dismissed popup is deleted once events run,
    // so a test that waits for that must watch a QPointer and not this pointer.
    ModalOverlay *_overlay = nullptr;
    // Counts how often the popup called back to claim; init() sets it to zero, so a test compares
    // with absolute numbers.
    int _claims = 0;
};

// The theme belongs to the application, so once for all tests is enough. The cast holds because
// QTEST_MAIN creates a QApplication in a widgets test.
void CouponDialogTest::initTestCase()
{
    theme::apply(*static_cast<QApplication *>(QCoreApplication::instance()));
}

void CouponDialogTest::init()
{
    _page = std::make_unique<QWidget>();
    // A fixed size gives the geometry checks known numbers and leaves the corners of the page free
    // beside the 320 by 380 card.
    _page->setFixedSize(1050, 641);
    // A plain white ground lets layoutAsDescribed work out what colour the dimmed page must have.
    _page->setAutoFillBackground(true);
    _page->setPalette(QPalette(Qt::white));
    _page->show();
    // A child widget counts as visible only while its window is shown, so the isVisible() checks
    // on the popup need the page up first.
    QVERIFY(QTest::qWaitForWindowExposed(_page.get()));
    _clock = std::make_unique<ManualClock>();
    _offer = std::make_unique<CouponOffer>(_clock->timing());
    _claims = 0;
}

void CouponDialogTest::cleanup()
{
    // The page goes first because the popup is its child and may still be ticking on the offer;
    // the offer goes before the clock whose timing it was built with.
    _page.reset();
    _offer.reset();
    _clock.reset();
}

CouponDialog *CouponDialogTest::open(CouponAmountSource source, CouponDialogTiming timing)
{
    // The claim callback only counts, so nothing here closes the popup after a claim. The cast
    // gives null if the overlay carries some other card.
    _overlay = showCouponPopup(_page.get(), *_offer, std::move(source), [this] { ++_claims; }, timing);
    return qobject_cast<CouponDialog *>(_overlay->card());
}

// Covers the carries and both ends: 299 is 4 × 60 + 59, so "04:59"; a negative rest is held at
// "00:00"; and 3600 gives "60:00", because minutes do not roll over into hours.
void CouponDialogTest::formattedTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("five minutes") << 300 << "05:00";
    QTest::newRow("one less") << 299 << "04:59";
    QTest::newRow("under a minute") << 59 << "00:59";
    QTest::newRow("minute and a second") << 61 << "01:01";
    QTest::newRow("the end") << 0 << "00:00";
    QTest::newRow("past the end") << -5 << "00:00";
    QTest::newRow("an hour") << 3600 << "60:00";
}

void CouponDialogTest::formattedTime()
{
    QFETCH(int, seconds);
    // QTEST compares with the "shown" column of the current row.
    QTEST(CouponDialog::_formattedTime(seconds), "shown");
}

void CouponDialogTest::layoutAsDescribed()
{
    CouponDialog *dialog = open(answering("10"));
    // The amount arrives through a coroutine, so the layout is measured only once the spinner has
    // made way for it.
    QTRY_VERIFY(!dialog->isLoading());
    QCOMPARE(_overlay->geometry(), _page->rect());
    // QRect::center() rounds to whole pixels, so even and odd sizes can differ by one; the other
    // centre checks allow the same pixel.
    const QPoint offCentre = dialog->geometry().center() - _page->rect().center();
    QVERIFY(offCentre.manhattanLength() <= 1);

    const QRect card = dialog->cardRect();
    QCOMPARE(card.size(), QSize(320, 380));
    const QLabel *title = named<QLabel>(dialog, "恭喜您获得");
    QVERIFY(title);
    QCOMPARE(title->y(), card.top() + 50);
    QVERIFY(qAbs(title->geometry().center().x() - card.center().x()) <= 1);

    const QRect ticket = dialog->ticket()->geometry();
    QCOMPARE(ticket.size(), QSize(270, 160));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. The + 1
    // steps to the edge, and 20 is the gap below the title.
    QCOMPARE(ticket.top(), title->geometry().bottom() + 1 + 20);
    QVERIFY(qAbs(ticket.center().x() - card.center().x()) <= 1);
    const QLabel *time = timeLabel(dialog);
    // The label sits in a box of its own. That box's origin is mapped into the dialog's
    // coordinates, the ones the ticket's geometry uses.
    const QRect countdown(time->parentWidget()->mapTo(dialog, QPoint()), time->parentWidget()->size());
    // Both values are inclusive bottoms, so the 12 pixel margin needs no correction by one here.
    QCOMPARE(countdown.bottom(), ticket.bottom() - 12);

    const QRectF pill = dialog->claimButton()->pill().translated(dialog->claimButton()->pos());
    QCOMPARE(pill.size(), QSizeF(220, 54));
    // The pill is a QRectF, whose bottom() is the true edge, while the card is a QRect. The card's
    // side therefore gets the + 1 before the 30 pixel margin comes off.
    QCOMPARE(pill.bottom(), card.bottom() + 1 - 30.0);
    QVERIFY(qAbs(pill.center().x() - QRectF(card).center().x()) <= 1);

    // 54 % black over the page beside the popup.
    const QImage shot = _page->grab().toImage();
    // White is 255, and 255 × (1 − 0.54) is about 117. Two steps either way allow for rounding,
    // and equal red and blue show that the dimming adds no tint.
    const QColor dimmed = shot.pixelColor(5, 5);
    QVERIFY2(qAbs(dimmed.red() - 117) <= 2 && dimmed.red() == dimmed.blue(), qPrintable(dimmed.name()));
}

void CouponDialogTest::zoomsInAndIgnoresTapsBeside()
{
    // The zoom is slowed to 500 ms because the recorder below is connected only after the popup
    // has opened; with the usual 50 ms the small scales at the start could be missed.
    CouponDialog *dialog = open(answering("10"), {20ms, 500ms, 100ms});
    auto *zoom = dialog->findChild<QVariantAnimation *>("couponScaleIn");
    QVERIFY(zoom);
    QList<qreal> scales;
    connect(zoom, &QVariantAnimation::valueChanged, this, [&scales](const QVariant &v) { scales.append(v.toReal()); });
    QTRY_COMPARE(zoom->state(), QAbstractAnimation::Stopped);
    QVERIFY(!scales.isEmpty());
    QVERIFY2(scales.first() < 0.5, qPrintable(QString::number(scales.first())));
    // Ease-out-back: past full size, then settling on it.
    QVERIFY(*std::max_element(scales.begin(), scales.end()) > 1.02);
    // The end must be exactly 1.0, both as the last value sent and as the scale left on the
    // effect, or the popup would stay slightly enlarged or shrunk.
    QCOMPARE(scales.last(), 1.0);
    QCOMPARE(qobject_cast<ScaleEffect *>(dialog->graphicsEffect())->scale(), 1.0);

    // The overlay covers the whole page, so two opposite corners are points on it that lie beside
    // the card.
    QTest::mouseClick(_overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(_overlay, Qt::LeftButton, {}, QPoint(_overlay->width() - 5, _overlay->height() - 5));
    QVERIFY(_overlay->isVisible());
}

void CouponDialogTest::spinnerThenTheShopsAmount()
{
    FakeHttpServer server;
    // The amount shown is the difference of the two prices: 27.00 − 17.50 = 9.5, written without a
    // trailing zero. The delay leaves time to see the loading state before the answer comes.
    CannedReply reply = CannedReply::json(R"({"code":0,"data":{"softPrice":"27.00","couponSoftPrice":"17.50"}})");
    reply.delay = 300ms;
    server.enqueue(reply);
    CouponDialog *dialog = open(probing(server));
    QVERIFY(dialog->isLoading());
    QTRY_VERIFY(dialog->ticket()->spinner()->isVisible());
    QCOMPARE(dialog->ticket()->shownAmount(), QString());
    QTRY_COMPARE(dialog->ticket()->shownAmount(), QString("9.5"));
    QVERIFY(!dialog->ticket()->spinner()->isVisible());
    // One popup asks the shop once; ticks and repaints while it is open must not ask again.
    QCOMPARE(server.requests().size(), 1);
}

void CouponDialogTest::closingThePopupEndsTheProbe()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::stall());
    // The 30 s deadline lies far beyond the 2 s allowed below, so a connection that closes in time
    // was closed by the popup going, not by the probe's own timeout.
    CouponDialog *dialog = open(probing(server, 30s));
    QPointer<CouponDialog> watch(dialog);
    // Waits until the request is really under way; dismissing earlier would prove nothing about
    // ending it.
    QTRY_COMPARE(server.openConnections(), 1);
    _overlay->dismiss();
    QTRY_VERIFY(!watch);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
}

void CouponDialogTest::countdownToOneDeadline()
{
    // Moving the manual clock changes nothing on screen by itself. The popup's next real tick, 20
    // ms at most by its timing, reads the new time, so each advance is followed by a QTRY.
    CouponDialog *first = open(answering("10"));
    QCOMPARE(first->shownTime(), QString("05:00"));
    _clock->advance(1s);
    QTRY_COMPARE(first->shownTime(), QString("04:59"));
    _clock->advance(59s);
    QTRY_COMPARE(first->shownTime(), QString("04:00"));
    _overlay->dismiss();

    _clock->advance(1min);
    // Two minutes after the first popup opened, the next one does not start again at 05:00.
    CouponDialog *second = open(answering("10"));
    // Compared at once, without a retry: the time must be right as the popup opens, not only after
    // its first tick. 1 s + 59 s + 1 min have passed, so 5:00 has become 3:00.
    QCOMPARE(second->shownTime(), QString("03:00"));
    _clock->advance(1s);
    QTRY_COMPARE(second->shownTime(), QString("02:59"));
}

void CouponDialogTest::claimShowsSpinnerThenClaimsOnce()
{
    CouponDialog *dialog = open(answering("7"));
    QTRY_COMPARE(dialog->ticket()->shownAmount(), QString("7"));
    clickPill(dialog->claimButton());
    QCOMPARE(_claims, 1);
    QVERIFY(dialog->isLoading());
    QVERIFY(dialog->ticket()->spinner()->isVisible());
    // The popup is loading again after the first press, and a press in that state must not reach
    // the callback a second time.
    clickPill(dialog->claimButton());
    QCOMPARE(_claims, 1);
}

// Three ways to meet the deadline, which differ in who notices it: the timer, the press itself, or
// the popup as it opens.
void CouponDialogTest::expiredOfferClaimsNothing_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("a tick noticed it") << "tick";
    QTest::newRow("pressed before the next tick") << "between ticks";
    QTest::newRow("opened after the deadline") << "late";
}

void CouponDialogTest::expiredOfferClaimsNothing()
{
    QFETCH(QString, when);
    if (when == "late") {
        // Starts the offer's countdown without showing a popup, then moves past its five minutes,
        // so the popup opens on an offer that is already over.
        _offer->opened();
        _clock->advance(6min);
    }
    // Between ticks: the next one is far off, so only the press can notice the deadline.
    const CouponDialogTiming timing{when == "between ticks" ? 60s : 20ms, 50ms, 100ms};
    CouponDialog *dialog = open(answering("10"), timing);
    ClaimButton *claim = dialog->claimButton();
    // Grabbing paints the button as it is now, so the same lambda serves before and after expiry.
    // Saturation tells a coloured pill (above 60) from a greyed one (below 30) without fixing the
    // exact colours.
    const auto pillColour = [claim] {
        const QImage shot = claim->grab().toImage();
        // Above the text, in the middle of the pill.
        return shot.pixelColor(QPoint(ClaimButton::kRoom + ClaimButton::kPillWidth / 2, ClaimButton::kRoom + 6));
    };
    // In the "late" row the offer is over from the start, so there is no live state to look at
    // first.
    if (when != "late") {
        QTRY_VERIFY(!dialog->isLoading());
        QVERIFY(!dialog->isExpired());
        QVERIFY(pillColour().hsvSaturation() > 60);
        _clock->advance(5min);
    }
    if (when == "tick")
        QTRY_VERIFY(dialog->isExpired());
    // In the "tick" and "late" rows the button is already disabled and the press does nothing; in
    // the remaining row this press is what brings the deadline to light.
    clickPill(claim);
    // Before the popup noticed the deadline, the press still goes to the page, whose offer refuses it
    // (tst_home_close); the popup then shows the offer over.
    const int passedOn = when == "between ticks" ? 1 : 0;
    QCOMPARE(_claims, passedOn);

    QVERIFY(dialog->isExpired());
    QCOMPARE(dialog->shownTime(), QString("00:00"));
    QCOMPARE(claim->text(), QString("已过期"));
    QVERIFY(!claim->isEnabled());
    QVERIFY2(pillColour().hsvSaturation() < 30, qPrintable(pillColour().name()));
    QVERIFY(!dialog->isLoading());
    clickPill(claim);
    QCOMPARE(_claims, passedOn);

    auto *close = named<QPushButton>(dialog, "关闭");
    QVERIFY(close);
    QTRY_VERIFY(close->isVisible());
    QVERIFY(dialog->cardRect().contains(close->geometry()));
    // Right of the card's middle and above the ticket: the top right corner, without fixing exact
    // pixels.
    QVERIFY(close->geometry().center().x() > dialog->cardRect().center().x());
    QVERIFY(close->geometry().center().y() < dialog->ticket()->geometry().top());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!_overlay->isVisible());
}

void CouponDialogTest::countdownAndClaimPulse()
{
    CouponDialog *dialog = open(answering("10"));
    QLabel *time = timeLabel(dialog);
    ClaimButton *claim = dialog->claimButton();
    // Both start outside the pulse's range of 1.0 to 1.08, so the first sample replaces them.
    qreal low = 2, high = 0;
    bool together = true;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        const qreal scale = pulseOf(time);
        low = std::min(low, scale);
        high = std::max(high, scale);
        // Compared exactly: the two widgets must carry the same scale at every sample, not merely
        // pulse at the same rate.
        together = together && scale == pulseOf(claim);
    });
    sampler.start(3);
    // Waits until samples have come close to both ends of the pulse; only then do the limits
    // checked below say anything about its full range.
    QTRY_VERIFY(high > 1.075 && low < 1.005);
    sampler.stop();
    QVERIFY(high <= 1.08 + 1e-9);
    QVERIFY(low >= 1.0);
    QVERIFY(together);

    _clock->advance(5min);
    QTRY_VERIFY(dialog->isExpired());
    QCOMPARE(pulseOf(time), 1.0);
    // A single 1.0 could be a running pulse caught at its low point, so the scale is looked at
    // again after some more time.
    letPass(20ms, 5);
    QCOMPARE(pulseOf(time), 1.0);
    QCOMPARE(pulseOf(claim), 1.0);
}

void CouponDialogTest::ticketOutline_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");
    // Points are in the ticket's own 270 by 160 space. The notches are centred at half height, 80:
    // eight pixels in from either side is open there, but filled again 18 pixels above or below.
    QTest::newRow("middle") << QPointF(135, 80) << true;
    QTest::newRow("top edge") << QPointF(135, 1) << true;
    QTest::newRow("right notch") << QPointF(262, 80) << false;
    QTest::newRow("left notch") << QPointF(8, 80) << false;
    QTest::newRow("beside the right notch") << QPointF(262, 62) << true;
    QTest::newRow("beside the left notch") << QPointF(8, 98) << true;
    QTest::newRow("top left corner") << QPointF(1, 1) << false;
    QTest::newRow("top right corner") << QPointF(269, 1) << false;
    QTest::newRow("bottom right corner") << QPointF(269, 159) << false;
    QTest::newRow("bottom left corner") << QPointF(1, 159) << false;
    // Together with (1, 1) being outside, this bounds the rounding: for a quarter-circle corner
    // the radius must lie between about 3.5 and 17.
    QTest::newRow("inside a corner's curve") << QPointF(5, 5) << true;
    QTest::newRow("outside the width") << QPointF(271, 40) << false;
}

void CouponDialogTest::ticketOutline()
{
    QFETCH(QPointF, point);
    const QPainterPath outline = TicketPainter::outline(QSizeF(270, 160));
    QTEST(outline.contains(point), "inside");
    // Notches and corners cut only inwards, so the outline still spans the full size.
    QCOMPARE(outline.boundingRect(), QRectF(0, 0, 270, 160));
}

void CouponDialogTest::ticketPaintedWhiteWithOpenNotches()
{
    // The 270 by 160 ticket is painted at (15, 20), which leaves 15 pixels at the sides and 20
    // above and below for the shadow. The transparent ground makes alpha show what was painted.
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        painter.translate(15, 20);
        TicketPainter::paint(painter, QSizeF(270, 160));
    }
    // Takes the ticket's coordinates, as in ticketOutline: (262, 80) is read from the image at
    // (277, 100).
    const auto at = [&image](qreal x, qreal y) { return image.pixelColor(QPoint(int(15 + x), int(20 + y))); };
    QCOMPARE(at(135, 80), QColor(Qt::white));
    QCOMPARE(at(20, 20), QColor(Qt::white));
    // Where the shape is open, at most a faint shadow shows.
    QVERIFY(at(262, 80).alpha() < 80);
    QVERIFY(at(8, 80).alpha() < 80);
    QVERIFY(at(1, 1).alpha() < 80);
}

void CouponDialogTest::pageKeepsOnePopup()
{
    FakePlatform platform;
    AppContext context{platform, offlineSettings(), {}, {}};
    std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    QVERIFY(page);
    CouponOffer &offer = page->state().couponOffer();
    QVERIFY(!offer.hasBegun());

    // Called through the HomeView interface, as a caller that knows only the view would.
    HomeView &view = *page;
    view.showCouponPopup(offer, answering("10"), [this] { ++_claims; });
    // A QPointer turns null when the popup is deleted, so it can tell a popup that is gone from
    // one merely hidden.
    QPointer<ModalOverlay> first = page->couponPopup();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->geometry(), page->rect());
    QVERIFY(offer.hasBegun());

    view.showCouponPopup(offer, answering("10"), [this] { ++_claims; });
    QPointer<ModalOverlay> second = page->couponPopup();
    QVERIFY(second && second != first && second->isVisible());
    // The replaced popup must be deleted, not left behind under the new one.
    QTRY_VERIFY(!first);

    auto *dialog = qobject_cast<CouponDialog *>(second->card());
    QTRY_VERIFY(!dialog->isLoading());
    clickPill(dialog->claimButton());
    QCOMPARE(_claims, 1);
    // The claim alone leaves the popup open; closing it is a separate call on the view.
    view.closeCouponPopup();
    QTRY_VERIFY(!second);
}

void CouponDialogTest::closesFromTheStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close icon") << "icon";
    QTest::newRow("Esc") << "Esc";
}

void CouponDialogTest::closesFromTheStart()
{
    QFETCH(QString, how);
    // Only an active window has a focus widget, and the Esc row needs one to send its key to.
    _page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_page.get()));
    CouponDialog *dialog = open(answering("10"));
    QPointer<ModalOverlay> overlay = _overlay;
    // At once, with the whole offer still ahead.
    QVERIFY(!dialog->isExpired());
    QCOMPARE(dialog->shownTime(), QString("05:00"));
    auto *close = named<QPushButton>(dialog, "关闭");
    QVERIFY(close && close->isVisible());
    QVERIFY(dialog->cardRect().contains(close->geometry()));
    QVERIFY(!close->geometry().intersects(dialog->claimButton()->geometry()));

    if (how == "icon") {
        QTest::mouseClick(close, Qt::LeftButton);
    } else {
        // Where the key really goes: the popup takes the focus as it opens.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == dialog || dialog->isAncestorOf(focus)));
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    // Closing hides the popup at once but may delete it later, so either state is accepted here;
    // the next line waits for the deletion.
    QVERIFY(!overlay || !overlay->isVisible());
    QTRY_VERIFY(!overlay);
    QCOMPARE(_claims, 0);
}

void CouponDialogTest::windowCloseOffersThenCloses()
{
    FakePlatform platform;
    AppContext context{platform, offlineSettings(), {}, {}};
    std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    QVERIFY(page);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Alt+F4 or the title bar's button: the page offers the coupon before the buyer goes.
    window->close();
    // The first close is refused: the window stays, and the popup has taken its place.
    QVERIFY(window->isVisible());
    QPointer<ModalOverlay> popup = page->couponPopup();
    QVERIFY(popup && popup->isVisible());
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && popup->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_Escape);
    QTRY_VERIFY(!popup);
    // Declining must not use the coupon up, neither in the running state nor in the file that
    // would outlast it.
    QVERIFY(!page->state().isCouponUsed());
    QVERIFY(!QFileInfo::exists(QDir(platform.documents).filePath("coupon_used.txt")));

    // Declined once: the next close closes.
    window->close();
    QTRY_VERIFY(!window->isVisible());
}

void CouponDialogTest::afterRestartCountsDownToTheSameDeadline()
{
    // The first popup opened a minute before this run began.
    FakePlatform platform;
    // The stamp is written before the window is created, so the application finds it as an earlier
    // run would have left it.
    QVERIFY(QDir().mkpath(platform.appData));
    QFile stamp(QDir(platform.appData).filePath("coupon_offer.txt"));
    QVERIFY(stamp.open(QIODevice::WriteOnly));
    // Taken from the manual clock's wall time, the same clock the application is given below, so
    // exactly one minute of the five has passed and the popup must open at 04:00.
    stamp.write(QByteArray::number(qint64((*_clock->wall - 1min).count())));
    // Closing flushes the number to disk before anything else reads the file.
    stamp.close();
    HomeTiming timing;
    timing.coupon = _clock->timing();
    AppContext context{platform, offlineSettings(), timing, {}};
    std::unique_ptr<AppWindow> window = createWindow(LaunchArguments::parse({}), context);
    QTRY_VERIFY(window->isVisible());
    auto *page = qobject_cast<MyHomePage *>(window->page());
    QVERIFY(page);

    window->close();
    QPointer<ModalOverlay> popup = page->couponPopup();
    QVERIFY(popup && popup->isVisible());
    auto *dialog = qobject_cast<CouponDialog *>(popup->card());
    QCOMPARE(dialog->shownTime(), QString("04:00"));
    _clock->advance(1s);
    QTRY_COMPARE(dialog->shownTime(), QString("03:59"));
}

QTEST_MAIN(CouponDialogTest)
#include "tst_coupon_dialog.moc"
