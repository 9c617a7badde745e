// What screen readers and UI automation read in both windows, through Qt's accessibility interfaces of
// the real widgets offscreen: each thing read as a sighted buyer reads it, and pressed as a click or a
// key presses it.
#include "core/async_test_support.h"
#include "core/state/local_state_files.h"
#include "pages/home/delivery.h"
#include "pages/home/download_location.h"
#include "pages/order_fixture.h"
#include "pages/coupon_clock.h"
#include "pages/home_fakes.h"
#include "pages/upload_fakes.h"

#include "gui/app_shell.h"
#include "gui/app_window.h"
#include "gui/assets.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/emoji_picker.h"
#include "gui/chat/input_bar.h"
#include "gui/chat/message_canvas.h"
#include "gui/home/coupon_dialog.h"
#include "gui/home/coupon_parts.h"
#include "gui/home/home_dialogs.h"
#include "gui/home/order_dialog.h"
#include "gui/home/pay_success_view.h"
#include "gui/home/payment_panel.h"
#include "gui/home/promo_popup.h"
#include "gui/home/qr_code_view.h"
#include "gui/home/selection_controls.h"
#include "gui/home/side_button_area.h"
#include "gui/theme.h"
#include "gui/widgets/filled_button.h"
#include "gui/widgets/icon_button.h"
#include "gui/widgets/modal_overlay.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>

using namespace std::chrono_literals;

namespace {

// Given to the payment panel as the address to pay at, and expected back word for word as the QR
// code's description in readsAsShown.
const QString kPayUrl = QStringLiteral("weixin://wxpay/bizpayurl?pr=Ab3dE5f");

// The chat window with the chat and storage doubles, its session open.
struct Chat : UploadDoubles
{
    // The history and the timings are set before the page is made, so they are in place whenever
    // the page first asks for them.
    explicit Chat(const QJsonArray &history = {})
    {
        chat.history = history;
        ChatTiming timing;
        // Far longer than the longest wait in these tests (10 s), so no periodic poll falls into
        // the middle of one.
        timing.pollPeriod = 1h;
        timing.requestTimeout = 3000ms;
        timing.composer.upload = {3000ms, 3000ms};
        // The composer's temporary files go to a folder that is removed together with this
        // fixture.
        timing.composer.temporaryFolder = tempDir.path();
        page = std::make_unique<CustomerServicePage>("DEV", "13800138000", "专业版", "shop.example.com", "windows",
                                                     true, platform, chat.settings(), timing);
        page->resize(900, 700);
        page->show();
    }

    InputBar *bar() const { return page->inputBar(); }
    EmojiPicker *picker() const { return bar()->emojiPicker(); }

    // Waits for the session, clicks the emoji button and waits for the picker. A timeout at either
    // step gives false, so callers wrap it in QVERIFY.
    bool openPicker()
    {
        if (!QTest::qWaitFor([this] { return page->state().isSessionReady(); }, 10000))
            return false;
        QTest::mouseClick(bar()->emojiButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return picker()->isVisible(); }, 5000);
    }

    // What the storage was given, or nothing yet.
    QByteArray uploaded() const
    {
        // Takes the latest request. The empty result while there is none lets a test poll this
        // until the upload arrives.
        return storage.requests().isEmpty() ? QByteArray() : storage.requests().last().body;
    }

    // Members are destroyed in reverse order: the page goes first, while the folder and the
    // platform it was given still exist. Keep the page last.
    QTemporaryDir tempDir;
    FakePlatform platform;
    std::unique_ptr<CustomerServicePage> page;
};

// Finishes without waiting for anything. The amount is taken by value so that it lives in the
// coroutine's own frame, not in a temporary of the caller.
QCoro::Task<QString> answer(QString amount)
{
    co_return amount;
}

// The coupon popup over a plain page, its clock standing at the offer's first second.
struct Coupon
{
    // The claim callback counts into this object through `this`, so a Coupon must stay where it
    // was made. The amount comes from a task, so the dialog may still be loading when the
    // constructor returns; tests wait on isLoading().
    Coupon()
    {
        page.setFixedSize(1050, 641);
        page.show();
        overlay = showCouponPopup(&page, offer, [](QObject *) { return answer(QStringLiteral("10")); },
                                  [this] { ++claims; }, CouponDialogTiming{1000ms, 20ms, 100ms});
        dialog = qobject_cast<CouponDialog *>(overlay->card());
    }

    // Finds by the exact text shown at this moment and returns null if there is none. Look a label
    // up before moving the clock and keep the pointer, since its text changes with the time.
    QLabel *label(const QString &text) const
    {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text() == text)
                return label;
        }
        return nullptr;
    }

    // Must stand before the offer, whose initialiser takes its timing from this clock. The page
    // comes after both, so its widgets are destroyed before the clock and the offer.
    ManualClock clock;
    CouponOffer offer{clock.timing()};
    QWidget page;
    ModalOverlay *overlay = nullptr;
    CouponDialog *dialog = nullptr;
    int claims = 0;
};

// A payment panel with an address to pay at, so it shows a QR code. Tests that want the button in
// the code's place call setOrder again with an empty address.
struct Payment
{
    Payment()
    {
        panel.setOrder(QStringLiteral("17.00"), QStringLiteral("27.00"), kPayUrl);
        panel.show();
    }
    PaymentPanel panel{nullptr, PaymentPanelTiming{100ms, 50ms, 2ms, 100ms}};
};

// A paid order whose installer is to be fetched into a folder the buyer picked (the pick is answered at
// once, but arrives from the event loop: wait for `delivery->downloadPath()`), for the pay-success view.
struct Paid
{
    // The handler, the folder to be picked and the order's addresses are filled in before the
    // delivery is made and asked to select a folder, because the pick is answered from what is set
    // by then.
    Paid() : files([this] { return platform.documentsFolder(); }), location(files, platform)
    {
        host.setHandler([](const RecordedRequest &) { return CannedReply::withContentType("application/octet-stream", "x"); });
        home.nextFolder = folder.path();
        order.videoUrl = kTutorial;
        order.downloadUrl = host.url(QStringLiteral("setup.exe"));
        delivery = std::make_unique<Delivery>(order, home, location, DeliveryTiming{});
        delivery->selectDownloadPath();
    }

    // Shared by the order and by the test that compares it with the address really opened.
    static inline const QString kTutorial = QStringLiteral("https://v.example/tutorial.mp4");
    FakeHttpServer host;
    QTemporaryDir folder;
    FakeHomeView home;
    FakePlatform platform;
    // Its folder callback reads the platform, so the platform is declared above it. The same rule
    // orders the rest: the location uses the files, the delivery uses the location, and the view,
    // which shows the delivery, is destroyed first.
    LocalStateFiles files;
    DownloadLocation location;
    OrderDetails order;
    std::unique_ptr<Delivery> delivery;
    PaySuccessView view;
};

// A button of each kind we paint or style ourselves, in the widget that holds it, on a page of the
// window's size.
struct ButtonHost
{
    // `holder` is the first column of everyButtonPresses_data; a name that matches no branch
    // leaves an empty page, and find() then returns null.
    explicit ButtonHost(const QString &holder)
    {
        page.resize(1050, 641);
        if (holder == QLatin1String("payment panel")) {
            payment = std::make_unique<Payment>();
            // The empty address replaces the QR code by the button that asks for one, which is
            // among the buttons pressed.
            payment->panel.setOrder(QStringLiteral("17.00"), QStringLiteral("27.00"), QString());
        } else if (holder == QLatin1String("order dialog")) {
            // The shop's answer has to be in place before the lookup below asks for it. The row
            // has a tutorial address as well as a download, for the sake of the tutorial button.
            shop.byDevice.insert(kDeviceId, CannedReply::json(listReply({{"13800138000", "专业版", "http://v.example/1",
                                                                            "http://d.example/pro.exe"}})));
            lookup = std::make_unique<LookupUnderTest>(shop);
            lookup->lookup->showOrderQueryDialog();
            new ModalOverlay(&page, new OrderDialog(*lookup->lookup), 0.54, false);
        } else if (holder == QLatin1String("promotion")) {
            // The picture's address is on the local machine, so no outside server is needed; the
            // close cross has to work without the picture.
            PromoPopup::open(&page, QStringLiteral("http://127.0.0.1:1/promo.png"));
        } else if (holder == QLatin1String("network error")) {
            // The retry callback is empty because presses are counted from the button's own
            // clicked signal.
            home_dialogs::showNetworkErrorDialog(&page, QStringLiteral("网络异常"), [] {});
        } else if (holder == QLatin1String("pay success")) {
            new PaySuccessView(&page);
        } else if (holder == QLatin1String("side buttons")) {
            new SideButtonArea(&page);
        } else if (holder == QLatin1String("claim")) {
            new ClaimButton(&page);
        } else if (holder == QLatin1String("activate")) {
            new ActivateButton(&page);
        } else if (holder == QLatin1String("filled")) {
            new FilledButton(QStringLiteral("立即下载"), QColor(theme::kPrimary), theme::icon::kDownload, &page);
        } else if (holder == QLatin1String("icon")) {
            iconButton(theme::icon::kClose, QStringLiteral("取消"), 16, 24, &page);
        }
        page.show();
    }

    // Looks through the page and then through the payment panel, which is a window of its own and
    // not a child of the page. Hidden buttons are passed over. Null means "not there yet", so
    // callers can poll it.
    QAbstractButton *find(const QString &name) const
    {
        for (const QWidget *root : {static_cast<const QWidget *>(&page),
                                    static_cast<const QWidget *>(payment ? &payment->panel : nullptr)}) {
            // The empty list stands in for the panel when this holder has none.
            for (QAbstractButton *button : root ? root->findChildren<QAbstractButton *>() : QList<QAbstractButton *>()) {
                if (button->accessibleName() == name && button->isVisible())
                    return button;
            }
        }
        return nullptr;
    }

    QWidget page;
    std::unique_ptr<Payment> payment;
    OrderShop shop;
    std::unique_ptr<LookupUnderTest> lookup;
};

// A widget that is missing or has no interface reads "(none)", which keeps it apart from one whose
// name is empty.
QString nameOf(QWidget *widget)
{
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("(none)");
}

// What a reader says of each place Tab takes the keyboard to, from where the focus is until it comes
// round to the first place again.
QStringList tabWalk(QWidget *window, int most = 30)
{
    QStringList names;
    QWidget *first = nullptr;
    // The limit ends the walk if the focus circles without coming back to the first place.
    for (int i = 0; i < most; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget *at = QApplication::focusWidget();
        // The first place is not listed twice, and the walk leaves the focus on it. With two
        // buttons: Tab to A, Tab to B, Tab to A again, stop; the result is A, B.
        // popupsKeepTheKeyboard relies on that resting place for its Backtab.
        if (!at || at == first)
            break;
        if (!first)
            first = at;
        names.append(nameOf(at));
    }
    return names;
}

// A thing without an action interface gives an empty list, which is what the rows for plain text
// and pictures expect. The interface itself must not be null.
QStringList actionsOf(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// An unreadable file gives empty bytes. The test compares them with an upload it has waited for to
// be non-empty, so a missing picture fails rather than matches.
QByteArray emojiBytes(int number)
{
    QFile file(QDir(assetPath(QStringLiteral("assets/biaoqing"))).filePath(QStringLiteral("%1.png").arg(number)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls initTestCase once before the tests, and runs a test slot once for each row that
// the slot of the same name ending in _data adds.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsAsShown_data();
    void readsAsShown();
    void pickingAnEmoji_data();
    void pickingAnEmoji();
    void pickerOpensAndClosesFromTheKeyboard();
    void customButtonsTakeKeys_data();
    void customButtonsTakeKeys();
    void escClosesPopups_data();
    void escClosesPopups();
    void everyButtonPresses_data();
    void everyButtonPresses();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void popupsKeepTheKeyboard_data();
    void popupsKeepTheKeyboard();
    void tutorialCardAndFolderLineByKeyboard_data();
    void tutorialCardAndFolderLineByKeyboard();
    void focusRingFollowsTheCorners_data();
    void focusRingFollowsTheCorners();
};

void AccessibilityTest::initTestCase()
{
    // Done before any window is made, so the widgets are built with the theme in place. The cast
    // holds because QTEST_MAIN creates a QApplication in a program that uses widgets.
    theme::apply(*static_cast<QApplication *>(QCoreApplication::instance()));
}

void AccessibilityTest::readsAsShown_data()
{
    QTest::addColumn<QString>("thing");
    // Roles are stored as int, and the test casts the widget's role the same way: a column's type
    // and the compared value's type must be identical.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("read");
    const QStringList none;
    // The lists are compared whole, so the order counts as well: press first, then set focus.
    const QStringList cell{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
    QTest::newRow("emoji cell") << "emoji 7" << int(QAccessible::Button) << "表情 7" << "" << cell << true;
    QTest::newRow("last emoji cell") << "emoji 27" << int(QAccessible::Button) << "表情 27" << "" << cell << true;
    QTest::newRow("coupon countdown") << "countdown" << int(QAccessible::StaticText) << "05:00" << "剩余时间" << none
                                      << true;
    QTest::newRow("countdown a tick later") << "countdown ticked" << int(QAccessible::StaticText) << "04:59"
                                            << "剩余时间" << none << true;
    QTest::newRow("coupon amount") << "amount" << int(QAccessible::StaticText) << "¥ 10" << "" << none << true;
    // The icons beside a text are glyphs in labels. They stay visible on screen, but must have an
    // empty name and report themselves as not shown, or a reader would speak the glyph.
    QTest::newRow("icon beside the chat's status") << "status icon" << int(QAccessible::Graphic) << "" << "" << none
                                                   << false;
    QTest::newRow("icon beside a dialog's title") << "dialog icon" << int(QAccessible::Graphic) << "" << "" << none
                                                  << false;
    // The description is the address itself, so what the code holds can be had without a camera.
    QTest::newRow("payment QR code") << "qr" << int(QAccessible::Graphic) << "付款二维码" << kPayUrl << none << true;
}

void AccessibilityTest::readsAsShown()
{
    QFETCH(QString, thing);
    // Declared outside the branches so that the widgets live until the comparisons at the end; the
    // interface is of no use once its widget is gone.
    std::unique_ptr<Chat> chat;
    std::unique_ptr<Coupon> coupon;
    std::unique_ptr<Payment> payment;
    QAccessibleInterface *iface = nullptr;
    if (thing.startsWith(QLatin1String("emoji"))) {
        chat = std::make_unique<Chat>();
        QVERIFY(chat->openPicker());
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(chat->picker()->grid());
        // One child per emoji: the grid is a single widget, and its cells exist for a reader only
        // through these interfaces.
        QCOMPARE(grid->childCount(), ChatComposer::kEmojiCount);
        const int number = thing.section(' ', 1).toInt();
        // Emojis count from 1 and children from 0: "emoji 7" gives number 7 and child 6.
        iface = grid->child(number - 1);
        QVERIFY(iface);
        QCOMPARE(grid->indexOfChild(iface), number - 1);
        // A reader works in screen coordinates, while cellRect is relative to the grid, so the
        // corner is mapped before comparing.
        QCOMPARE(iface->rect(), QRect(chat->picker()->grid()->mapToGlobal(chat->picker()->cellRect(number).topLeft()),
                                      chat->picker()->cellRect(number).size()));
    } else if (thing == QLatin1String("status icon")) {
        chat = std::make_unique<Chat>();
        QTRY_VERIFY_WITH_TIMEOUT(chat->page->state().isSessionReady(), 10000);
        iface = QAccessible::queryAccessibleInterface(chat->page->findChild<QLabel *>("statusIcon"));
    } else if (thing == QLatin1String("dialog icon")) {
        payment = std::make_unique<Payment>();
        home_dialogs::showNetworkErrorDialog(&payment->panel, QStringLiteral("网络异常"), [] {});
        QLabel *icon = nullptr;
        // The dialog's function is not used for a pointer here, so the icon is found by the glyph
        // it shows.
        for (QLabel *label : payment->panel.findChildren<QLabel *>()) {
            if (label->text() == QString(theme::icon::kWifiOff))
                icon = label;
        }
        // It must really be on screen. Otherwise the invisible state checked at the end could come
        // from a hidden label rather than from the choice to leave it out.
        QVERIFY(icon && icon->isVisible());
        iface = QAccessible::queryAccessibleInterface(icon);
    } else if (thing == QLatin1String("qr")) {
        payment = std::make_unique<Payment>();
        iface = QAccessible::queryAccessibleInterface(payment->panel.findChild<QrCodeView *>());
    } else {
        coupon = std::make_unique<Coupon>();
        // The amount arrives through the event loop, so the ticket and the countdown are read only
        // after loading has ended.
        QTRY_VERIFY(!coupon->dialog->isLoading());
        if (thing == QLatin1String("amount")) {
            iface = QAccessible::queryAccessibleInterface(coupon->dialog->ticket());
        } else {
            QLabel *countdown = coupon->label(QStringLiteral("05:00"));
            QVERIFY(countdown);
            iface = QAccessible::queryAccessibleInterface(countdown);
            if (thing == QLatin1String("countdown ticked")) {
                // This moves the manual clock alone. The label follows at the dialog's next tick,
                // hence the waiting comparison.
                coupon->clock.advance(1s);
                QTRY_COMPARE(countdown->text(), QString("04:59"));
            }
        }
    }
    QVERIFY(iface);
    // QTEST compares with the current row's value in the named column.
    QTEST(int(iface->role()), "role");
    QTEST(iface->text(QAccessible::Name), "name");
    QTEST(iface->text(QAccessible::Description), "description");
    QTEST(actionsOf(iface), "actions");
    // Left out of what is read: a reader skips what says it is not shown.
    QTEST(!iface->state().invisible, "read");
}

void AccessibilityTest::pickingAnEmoji_data()
{
    // A script of words parted by spaces: either a way of pointing and the emoji's number, or the
    // keys to press in order.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("picked");
    QTest::newRow("click") << "click 7" << 7;
    QTest::newRow("press action") << "press 7" << 7;
    // Starting at emoji 1, two steps right reach 3, and one row down reaches 12: a row holds nine
    // cells.
    QTest::newRow("arrows and Enter") << "Right Right Down Enter" << 12;
    // End goes to the grid's last cell, 27, not to the end of the row, so Left from there gives
    // 26.
    QTest::newRow("End, Left and Space") << "End Left Space" << 26;
    // Right reaches 2, Up has no row to go to and must neither wrap nor leave the grid, and Return
    // picks 2.
    QTest::newRow("Up at the top row stays") << "Right Up Return" << 2;
}

void AccessibilityTest::pickingAnEmoji()
{
    QFETCH(QString, how);
    QFETCH(int, picked);
    Chat chat;
    QVERIFY(chat.openPicker());
    QWidget *grid = chat.picker()->grid();
    const QStringList steps = how.split(' ');
    if (steps.first() == QLatin1String("click")) {
        // The position is relative to the grid, as cellRect is, so it needs no mapping.
        QTest::mouseClick(grid, Qt::LeftButton, {}, chat.picker()->cellRect(steps.last().toInt()).center());
    } else if (steps.first() == QLatin1String("press")) {
        // Presses the cell as a reader would, without mouse or focus; child indexes are one below
        // the emoji's number.
        QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(grid)->child(steps.last().toInt() - 1);
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        // The keys act from the focused grid's current cell, which in a newly opened picker is the
        // first.
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        const std::map<QString, Qt::Key> keys{{"Right", Qt::Key_Right}, {"Left", Qt::Key_Left}, {"Up", Qt::Key_Up},
                                              {"Down", Qt::Key_Down},   {"End", Qt::Key_End},   {"Enter", Qt::Key_Enter},
                                              {"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}};
        // at() throws for a word missing from the map, so a misspelt step fails the test instead
        // of being skipped.
        for (const QString &step : steps)
            QTest::keyClick(grid, keys.at(step));
    }
    // The picture that went to the storage is the emoji's own file.
    QTRY_VERIFY_WITH_TIMEOUT(!chat.uploaded().isEmpty(), 10000);
    // Comparing the bytes shows which emoji was sent, not merely that something was.
    QCOMPARE(chat.uploaded(), emojiBytes(picked));
}

// Follows the focus through a full round: Space on the button opens the picker and moves the focus
// to the grid, Esc closes it and hands the focus back to the button.
void AccessibilityTest::pickerOpensAndClosesFromTheKeyboard()
{
    Chat chat;
    QTRY_VERIFY_WITH_TIMEOUT(chat.page->state().isSessionReady(), 10000);
    QToolButton *button = chat.bar()->emojiButton();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY(chat.picker()->isVisible());
    QWidget *grid = chat.picker()->grid();
    QTRY_VERIFY(grid->hasFocus());
    // The focused cell is what a reader is told about.
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(grid)->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), QString("表情 1"));
    // The cell must also say itself that it is focused, although the widget holding the keyboard
    // is the grid.
    QVERIFY(focused->state().focused);
    QTest::keyClick(grid, Qt::Key_Escape);
    QTRY_VERIFY(!chat.picker()->isVisible());
    QTRY_VERIFY(button->hasFocus());
    // Closing with Esc must not send the cell that had the focus.
    QVERIFY(chat.storage.requests().isEmpty());
    // Tab from the button reaches the grid next while it is open.
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY(chat.picker()->isVisible());
    // Opening moved the focus into the grid, so it is put back on the button before its successor
    // in the Tab order is checked.
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(button->nextInFocusChain(), grid);
}

void AccessibilityTest::customButtonsTakeKeys_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Qt has separate codes for the main Enter key (Key_Return) and the keypad's (Key_Enter); the
    // two rows use one each.
    QTest::newRow("Enter claims the coupon") << "立即领取 >" << int(Qt::Key_Return);
    QTest::newRow("Enter asks for a QR code") << "点击获取二维码" << int(Qt::Key_Enter);
}

void AccessibilityTest::customButtonsTakeKeys()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    Coupon coupon;
    Payment payment;
    // Without an address the panel offers the button that asks for a QR code, which the second row
    // presses.
    payment.panel.setOrder(QStringLiteral("17.00"), QStringLiteral("27.00"), QString());
    QSignalSpy recreate(&payment.panel, &PaymentPanel::recreateRequested);
    QAbstractButton *target = nullptr;
    // Both widgets are built for either row, and the name decides in which of them the button is
    // found.
    for (QWidget *root : {static_cast<QWidget *>(coupon.dialog), static_cast<QWidget *>(&payment.panel)}) {
        for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>()) {
            if (candidate->accessibleName() == button)
                target = candidate;
        }
    }
    QVERIFY(target);
    QVERIFY(target->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), button);
    QVERIFY(actionsOf(iface).contains(QAccessibleActionInterface::pressAction()));
    // A widget has the keyboard only while its window is active, and two windows are open here.
    target->window()->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key));
    // One claim or one request for a new code, depending on the row. The sum also fails if the key
    // counts twice.
    QTRY_COMPARE(coupon.claims + int(recreate.count()), 1);
}

void AccessibilityTest::escClosesPopups_data()
{
    QTest::addColumn<QString>("popup");
    QTest::newRow("network error, closed by a tap beside it") << "network error";
    QTest::newRow("promotion, closed by its close icon only") << "promotion";
}

void AccessibilityTest::escClosesPopups()
{
    QFETCH(QString, popup);
    QWidget page;
    page.resize(1050, 641);
    page.show();
    // Turns null when the overlay is deleted, so the last check waits for the popup to be gone and
    // not just hidden.
    QPointer<ModalOverlay> overlay;
    if (popup == QLatin1String("promotion")) {
        overlay = PromoPopup::open(&page, QStringLiteral("http://127.0.0.1:1/promo.png"));
    } else {
        home_dialogs::showNetworkErrorDialog(&page, QStringLiteral("网络异常"), [] {});
        // The dialog's function is called for its effect, so its overlay is looked up among the
        // page's children.
        overlay = page.findChild<ModalOverlay *>();
    }
    QVERIFY(overlay);
    page.activateWindow();
    // Esc is sent to the card, which must have taken the focus by itself after the popup opened.
    QTRY_VERIFY(overlay->card()->hasFocus());
    QTest::keyClick(overlay->card(), Qt::Key_Escape);
    QTRY_VERIFY(!overlay);
}

// The first column picks the branch in ButtonHost, the second is the accessible name to find
// there. The name alone would not do: "关闭" occurs in two holders.
void AccessibilityTest::everyButtonPresses_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("button");
    QTest::newRow("gradient button") << "payment panel" << "返回重选";
    QTest::newRow("QR code placeholder") << "payment panel" << "点击获取二维码";
    QTest::newRow("privileges footer link") << "payment panel" << "在线客服";
    QTest::newRow("tutorial chip") << "order dialog" << "查看教程";
    QTest::newRow("order dialog close icon") << "order dialog" << "关闭";
    QTest::newRow("promotion close cross") << "promotion" << "关闭";
    QTest::newRow("dialog text button") << "network error" << "重试";
    QTest::newRow("pay success pill") << "pay success" << "返回主页";
    QTest::newRow("side button") << "side buttons" << "联系客服";
    QTest::newRow("claim pill") << "claim" << "立即领取 >";
    QTest::newRow("activate") << "activate" << "立即激活";
    QTest::newRow("filled button") << "filled" << "立即下载";
    QTest::newRow("icon button") << "icon" << "取消";
}

// Each way of pressing clicks the button once (a held key too), each on a fresh button: a close button
// is gone after its click.
void AccessibilityTest::everyButtonPresses()
{
    QFETCH(QString, holder);
    QFETCH(QString, button);
    for (const QString way : {"Return", "keypad Enter", "held Enter", "Space", "press action"}) {
        ButtonHost host(holder);
        QAbstractButton *target = nullptr;
        // Repeats the search until the button shows up, since the order dialog's rows arrive
        // through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT((target = host.find(button)), 10000);
        QVERIFY(target->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), button);
        QVERIFY(iface->state().focusable);
        QVERIFY(actionsOf(iface).contains(QAccessibleActionInterface::pressAction()));
        target->window()->activateWindow();
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        // Made after the focus has settled, so it counts the clicks from this one press.
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        if (way == QLatin1String("Return")) {
            QTest::keyClick(target, Qt::Key_Return);
        } else if (way == QLatin1String("keypad Enter")) {
            QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        } else if (way == QLatin1String("held Enter")) {
            // The key's own repeats while it is held down.
            for (bool repeat : {false, true, true}) {
                // Built by hand to set the auto-repeat flag: one real press followed by two
                // repeats. A button that clicked on every key event would count 3 instead of 1.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
                QApplication::sendEvent(target, &press);
            }
            QTest::keyRelease(target, Qt::Key_Return);
        } else if (way == QLatin1String("Space")) {
            QTest::keyClick(target, Qt::Key_Space);
        } else {
            // Goes through the interface a reader uses, with no key or mouse event sent by the
            // test.
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        // A reader's press shows the button going down first, so its click comes a moment later.
        QTRY_COMPARE(clicks.count(), 1);
    }
}

void AccessibilityTest::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("stops");
    // The side buttons sit at the page's top, the selection at its bottom.
    QTest::newRow("storefront") << "storefront"
                                << QStringList{"联系客服", "软件售后", "我的订单", "选择版本", "手机号码", "立即激活"};
    // The title bar, then the conversation column from the top down, then the panel beside it.
    QTest::newRow("chat") << "chat"
                          << QStringList{"最小化", "关闭", "消息列表", "表情", "发送文件和图片", "截图", "输入消息",
                                         "发送(S)", "展示内容"};
    // The panel's left column (its links at the foot), then the right one, then the way back below both.
    QTest::newRow("payment") << "payment" << QStringList{"在线客服", "专业售后", "帮助中心", "微信支付", "返回重选"};
    // The tutorial card and its button, the folder line and its buttons, the download, the way back.
    QTest::newRow("pay success") << "pay success"
                                 << QStringList{"安装教程", "立即观看", "FOLDER", "打开", "更改", "立即下载", "返回主页"};
}

// Opens one of four windows, takes the focus away, walks it with Tab and compares the names met
// with the expected order.
void AccessibilityTest::tabFollowsReadingOrder()
{
    QFETCH(QString, window);
    FakePlatform platform;
    std::unique_ptr<AppWindow> shop;
    std::unique_ptr<Chat> chat;
    std::unique_ptr<Payment> payment;
    std::unique_ptr<Paid> paid;
    QWidget *top = nullptr;
    if (window == QLatin1String("payment")) {
        payment = std::make_unique<Payment>();
        top = &payment->panel;
    } else if (window == QLatin1String("pay success")) {
        paid = std::make_unique<Paid>();
        // The folder line is named by its path, so the picked folder has to have arrived before
        // the walk.
        QTRY_VERIFY_WITH_TIMEOUT(!paid->delivery->downloadPath().isEmpty(), 10000);
        paid->view.setDelivery(paid->delivery.get());
        paid->view.show();
        top = &paid->view;
    } else if (window == QLatin1String("storefront")) {
        AppContext context{platform, offlineSettings(), {}, {}};
        shop = createWindow(LaunchArguments::parse({}), context);
        QTRY_VERIFY(shop->isVisible());
        top = shop.get();
    } else {
        // With a greeting in the history the message list has something to show; the walk waits
        // until it is visible, because Tab passes over hidden widgets.
        chat = std::make_unique<Chat>(ChatServerDouble::greeting());
        QTRY_VERIFY_WITH_TIMEOUT(chat->page->findChild<MessageCanvas *>()->isVisible(), 10000);
        top = chat->page.get();
    }
    top->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(top));
    // Drops the focus the window opened with. The first Tab then goes to the window itself, and
    // the walk does not begin halfway through the order.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QStringList stops = tabWalk(top);
    // The folder is a temporary one with a new path on each run, so the path is swapped for the
    // fixed word used in the expected row.
    if (paid)
        stops.replaceInStrings(paid->delivery->downloadPath(), QStringLiteral("FOLDER"));
    QTEST(stops, "stops");
}

void AccessibilityTest::popupsKeepTheKeyboard_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QStringList>("stops");
    QTest::newRow("network error") << "network error" << QStringList{"重试", "关闭"};
    QTest::newRow("promotion") << "promotion" << QStringList{"关闭"};
}

// Tab goes round the popup's own buttons, never to the page dimmed behind it, and the keyboard is back
// where it was once the popup is closed.
void AccessibilityTest::popupsKeepTheKeyboard()
{
    QFETCH(QString, popup);
    QFETCH(QStringList, stops);
    QWidget page;
    page.resize(1050, 641);
    auto *field = new QLineEdit(&page);
    field->setAccessibleName(QStringLiteral("手机号码"));
    // The page's next Tab stop after the field. If the popup let the keyboard out, this name would
    // turn up in the walk.
    auto *after = new QLineEdit(&page);
    after->setAccessibleName(QStringLiteral("页面上的下一处"));
    after->move(0, 40);
    page.show();
    page.activateWindow();
    // The focus is placed before the popup opens, since this is the place it has to come back to
    // at the end.
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QPointer<ModalOverlay> overlay;
    if (popup == QLatin1String("promotion")) {
        overlay = PromoPopup::open(&page, QStringLiteral("http://127.0.0.1:1/promo.png"));
    } else {
        home_dialogs::showNetworkErrorDialog(&page, QStringLiteral("网络异常"), [] {});
        overlay = page.findChild<ModalOverlay *>();
    }
    QVERIFY(overlay);
    QTRY_VERIFY(overlay->card()->hasFocus());
    // The walk starts from the card, which holds the focus but is not a stop itself.
    QCOMPARE(tabWalk(&page), stops);
    // tabWalk ended on the first button, so one step back must wrap round to the last. The
    // promotion has a single button, which simply keeps the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(nameOf(QApplication::focusWidget()), stops.last());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Deletion comes first, then the focus: the field gets the keyboard back without a click.
    QTRY_VERIFY(!overlay);
    QTRY_VERIFY(field->hasFocus());
}

void AccessibilityTest::tutorialCardAndFolderLineByKeyboard_data()
{
    QTest::addColumn<QString>("thing");
    QTest::addColumn<QString>("how");
    QTest::newRow("tutorial card, Return") << "安装教程" << "Return";
    QTest::newRow("tutorial card, Space") << "安装教程" << "Space";
    QTest::newRow("tutorial card, press action") << "安装教程" << "press action";
    QTest::newRow("folder line, keypad Enter") << "下载位置" << "keypad Enter";
    QTest::newRow("folder line, Space") << "下载位置" << "Space";
    QTest::newRow("folder line, press action") << "下载位置" << "press action";
}

// After payment: the tutorial card opens the tutorial and the folder line opens the folder, from the
// keyboard and for a reader as for the pointer.
void AccessibilityTest::tutorialCardAndFolderLineByKeyboard()
{
    QFETCH(QString, thing);
    QFETCH(QString, how);
    Paid paid;
    QTRY_VERIFY_WITH_TIMEOUT(!paid.delivery->downloadPath().isEmpty(), 10000);
    PaySuccessView &view = paid.view;
    view.setDelivery(paid.delivery.get());
    view.show();
    QWidget *target = nullptr;
    for (QWidget *widget : view.findChildren<QWidget *>()) {
        // The card is matched by its name. The folder line's name is its path, which differs from
        // run to run, so that one is matched by its description.
        if (widget->accessibleName() == thing || widget->accessibleDescription() == thing)
            target = widget;
    }
    QVERIFY(target);
    QVERIFY(target->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
    // Both lead somewhere instead of acting on the page, so they are read as links and not as
    // buttons.
    QCOMPARE(iface->role(), QAccessible::Link);
    // The card is read as its title; the line as the whole path, not the middle-cut text that fits.
    const bool card = thing == QStringLiteral("安装教程");
    QCOMPARE(iface->text(QAccessible::Name), card ? thing : paid.delivery->downloadPath());
    QVERIFY(iface->state().focusable);
    view.activateWindow();
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    // The focus shows: a ring over the widget while the keyboard is on it.
    auto *ring = target->findChild<QWidget *>(QStringLiteral("torvaneFocusRing"), Qt::FindDirectChildrenOnly);
    // The search covers direct children alone, so a ring on a button inside the card would not
    // count as the card's own.
    QVERIFY(ring && ring->isVisible());
    if (how == QLatin1String("press action"))
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    else if (how == QLatin1String("keypad Enter"))
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    else
        QTest::keyClick(target, how == QLatin1String("Space") ? Qt::Key_Space : Qt::Key_Return);
    // Checked at once, without waiting: the opening has to happen before the key press or the
    // action returns. The other list must stay empty, so that neither link opens the other's
    // target.
    if (card) {
        QCOMPARE(paid.home.openedUrls, QList<QUrl>{QUrl(Paid::kTutorial)});
        QVERIFY(paid.home.openedFolders.isEmpty());
    } else {
        // The fixture's path has forward slashes, while the expected form uses the platform's
        // separators.
        QCOMPARE(paid.home.openedFolders, QStringList{QDir::toNativeSeparators(paid.folder.path())});
        QVERIFY(paid.home.openedUrls.isEmpty());
    }
}

// The ring is rounded as the button is, also when the button's corners are set after it was made: near
// the corner of a button rounded by 6 the ring's blue runs where a ring rounded by 10 would leave the
// button's own colour.
void AccessibilityTest::focusRingFollowsTheCorners_data()
{
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<bool>("ringAtCorner");

    // The value is written as qreal because a row's data must have exactly the column's type; a
    // bare 6 would be an int.
    QTest::newRow("rounded by 6") << qreal(6) << true;
    QTest::newRow("rounded by 10") << qreal(10) << false;
}

void AccessibilityTest::focusRingFollowsTheCorners()
{
    QFETCH(qreal, radius);
    QFETCH(bool, ringAtCorner);
    QWidget window;
    window.resize(200, 80);
    // The green fill stands well apart from the ring's blue, so one pixel can tell them apart.
    auto *button = new FilledButton(QStringLiteral("立即下载"), QColor(0x22C55E), {}, &window);
    button->setGeometry(20, 20, 120, 36);
    // Set after construction on purpose: a ring that took its rounding just once, when made, would
    // still have the old one.
    button->setRadius(radius);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());

    // The centre of this pixel is 2.5 from both edges. From the centre of a corner arc of radius 6
    // it is about 4.9 away, so 1.1 inside the arc, where the ring runs. For radius 10 the distance
    // is about 10.6, so it lies outside. The grab includes child widgets, and so the ring.
    const QColor corner = button->grab().toImage().pixelColor(2, 2);
    const QColor ring(theme::kPrimaryDark);
    // Smoothing blends the colours at a curved edge, so each channel may differ from the ring's by
    // up to 39.
    const bool isRing = std::abs(corner.red() - ring.red()) < 40 && std::abs(corner.green() - ring.green()) < 40
        && std::abs(corner.blue() - ring.blue()) < 40;
    // On failure the colour found is printed, which tells whether it was the fill, the ground or a
    // blend.
    QVERIFY2(isRing == ringAtCorner, qPrintable(corner.name()));
}

// Creates the QApplication that initTestCase casts to, then runs the slots.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
