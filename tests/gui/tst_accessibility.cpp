// What screen readers and UI automation read in both windows, through Qt's accessibility interfaces of
// the real widgets offscreen: each thing read as a sighted buyer reads it, and pressed as a click or a
// key presses it.
#include "core/async_test_support.h"
#include "pages/coupon_clock.h"
#include "pages/home_fakes.h"
#include "pages/upload_fakes.h"

#include "gui/assets.h"
#include "gui/chat/customer_service_page.h"
#include "gui/chat/emoji_picker.h"
#include "gui/chat/input_bar.h"
#include "gui/home/coupon_dialog.h"
#include "gui/home/coupon_parts.h"
#include "gui/home/home_dialogs.h"
#include "gui/home/payment_panel.h"
#include "gui/home/promo_popup.h"
#include "gui/home/qr_code_view.h"
#include "gui/theme.h"
#include "gui/widgets/modal_overlay.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>

using namespace std::chrono_literals;

namespace {

const QString kPayUrl = QStringLiteral("weixin://wxpay/bizpayurl?pr=Ab3dE5f");

// The chat window with the chat and storage doubles, its session open.
struct Chat : UploadDoubles
{
    Chat()
    {
        ChatTiming timing;
        timing.pollPeriod = 1h;
        timing.requestTimeout = 3000ms;
        timing.composer.upload = {3000ms, 3000ms};
        timing.composer.temporaryFolder = tempDir.path();
        page = std::make_unique<CustomerServicePage>("DEV", "13800138000", "专业版", "shop.example.com", "windows",
                                                     true, platform, chat.settings(), timing);
        page->resize(900, 700);
        page->show();
    }

    InputBar *bar() const { return page->inputBar(); }
    EmojiPicker *picker() const { return bar()->emojiPicker(); }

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
        return storage.requests().isEmpty() ? QByteArray() : storage.requests().last().body;
    }

    QTemporaryDir tempDir;
    FakePlatform platform;
    std::unique_ptr<CustomerServicePage> page;
};

QCoro::Task<QString> answer(QString amount)
{
    co_return amount;
}

// The coupon popup over a plain page, its clock standing at the offer's first second.
struct Coupon
{
    Coupon()
    {
        page.setFixedSize(1050, 641);
        page.show();
        overlay = showCouponPopup(&page, offer, [](QObject *) { return answer(QStringLiteral("10")); },
                                  [this] { ++claims; }, CouponDialogTiming{1000ms, 20ms, 100ms});
        dialog = qobject_cast<CouponDialog *>(overlay->card());
    }

    QLabel *label(const QString &text) const
    {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text() == text)
                return label;
        }
        return nullptr;
    }

    ManualClock clock;
    CouponOffer offer{clock.timing()};
    QWidget page;
    ModalOverlay *overlay = nullptr;
    CouponDialog *dialog = nullptr;
    int claims = 0;
};

struct Payment
{
    Payment()
    {
        panel.setOrder(QStringLiteral("17.00"), QStringLiteral("27.00"), kPayUrl);
        panel.show();
    }
    PaymentPanel panel{nullptr, PaymentPanelTiming{100ms, 50ms, 2ms, 100ms}};
};

QStringList actionsOf(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

QByteArray emojiBytes(int number)
{
    QFile file(QDir(assetPath(QStringLiteral("assets/biaoqing"))).filePath(QStringLiteral("%1.png").arg(number)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
};

void AccessibilityTest::initTestCase()
{
    theme::apply(*static_cast<QApplication *>(QCoreApplication::instance()));
}

void AccessibilityTest::readsAsShown_data()
{
    QTest::addColumn<QString>("thing");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("read");
    const QStringList none;
    const QStringList cell{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
    QTest::newRow("emoji cell") << "emoji 7" << int(QAccessible::Button) << "表情 7" << "" << cell << true;
    QTest::newRow("last emoji cell") << "emoji 27" << int(QAccessible::Button) << "表情 27" << "" << cell << true;
    QTest::newRow("coupon countdown") << "countdown" << int(QAccessible::StaticText) << "05:00" << "剩余时间" << none
                                      << true;
    QTest::newRow("countdown a tick later") << "countdown ticked" << int(QAccessible::StaticText) << "04:59"
                                            << "剩余时间" << none << true;
    QTest::newRow("coupon amount") << "amount" << int(QAccessible::StaticText) << "¥ 10" << "" << none << true;
    QTest::newRow("icon beside the chat's status") << "status icon" << int(QAccessible::Graphic) << "" << "" << none
                                                   << false;
    QTest::newRow("icon beside a dialog's title") << "dialog icon" << int(QAccessible::Graphic) << "" << "" << none
                                                  << false;
    QTest::newRow("payment QR code") << "qr" << int(QAccessible::Graphic) << "付款二维码" << kPayUrl << none << true;
}

void AccessibilityTest::readsAsShown()
{
    QFETCH(QString, thing);
    std::unique_ptr<Chat> chat;
    std::unique_ptr<Coupon> coupon;
    std::unique_ptr<Payment> payment;
    QAccessibleInterface *iface = nullptr;
    if (thing.startsWith(QLatin1String("emoji"))) {
        chat = std::make_unique<Chat>();
        QVERIFY(chat->openPicker());
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(chat->picker()->grid());
        QCOMPARE(grid->childCount(), ChatComposer::kEmojiCount);
        const int number = thing.section(' ', 1).toInt();
        iface = grid->child(number - 1);
        QVERIFY(iface);
        QCOMPARE(grid->indexOfChild(iface), number - 1);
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
        for (QLabel *label : payment->panel.findChildren<QLabel *>()) {
            if (label->text() == QString(theme::icon::kWifiOff))
                icon = label;
        }
        QVERIFY(icon && icon->isVisible());
        iface = QAccessible::queryAccessibleInterface(icon);
    } else if (thing == QLatin1String("qr")) {
        payment = std::make_unique<Payment>();
        iface = QAccessible::queryAccessibleInterface(payment->panel.findChild<QrCodeView *>());
    } else {
        coupon = std::make_unique<Coupon>();
        QTRY_VERIFY(!coupon->dialog->isLoading());
        if (thing == QLatin1String("amount")) {
            iface = QAccessible::queryAccessibleInterface(coupon->dialog->ticket());
        } else {
            QLabel *countdown = coupon->label(QStringLiteral("05:00"));
            QVERIFY(countdown);
            iface = QAccessible::queryAccessibleInterface(countdown);
            if (thing == QLatin1String("countdown ticked")) {
                coupon->clock.advance(1s);
                QTRY_COMPARE(countdown->text(), QString("04:59"));
            }
        }
    }
    QVERIFY(iface);
    QTEST(int(iface->role()), "role");
    QTEST(iface->text(QAccessible::Name), "name");
    QTEST(iface->text(QAccessible::Description), "description");
    QTEST(actionsOf(iface), "actions");
    // Left out of what is read: a reader skips what says it is not shown.
    QTEST(!iface->state().invisible, "read");
}

void AccessibilityTest::pickingAnEmoji_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("picked");
    QTest::newRow("click") << "click 7" << 7;
    QTest::newRow("press action") << "press 7" << 7;
    QTest::newRow("arrows and Enter") << "Right Right Down Enter" << 12;
    QTest::newRow("End, Left and Space") << "End Left Space" << 26;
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
        QTest::mouseClick(grid, Qt::LeftButton, {}, chat.picker()->cellRect(steps.last().toInt()).center());
    } else if (steps.first() == QLatin1String("press")) {
        QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(grid)->child(steps.last().toInt() - 1);
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        grid->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        const std::map<QString, Qt::Key> keys{{"Right", Qt::Key_Right}, {"Left", Qt::Key_Left}, {"Up", Qt::Key_Up},
                                              {"Down", Qt::Key_Down},   {"End", Qt::Key_End},   {"Enter", Qt::Key_Enter},
                                              {"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}};
        for (const QString &step : steps)
            QTest::keyClick(grid, keys.at(step));
    }
    // The picture that went to the storage is the emoji's own file.
    QTRY_VERIFY_WITH_TIMEOUT(!chat.uploaded().isEmpty(), 10000);
    QCOMPARE(chat.uploaded(), emojiBytes(picked));
}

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
    QVERIFY(focused->state().focused);
    QTest::keyClick(grid, Qt::Key_Escape);
    QTRY_VERIFY(!chat.picker()->isVisible());
    QTRY_VERIFY(button->hasFocus());
    QVERIFY(chat.storage.requests().isEmpty());
    // Tab from the button reaches the grid next while it is open.
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_VERIFY(chat.picker()->isVisible());
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(button->nextInFocusChain(), grid);
}

void AccessibilityTest::customButtonsTakeKeys_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("Enter claims the coupon") << "立即领取 >" << int(Qt::Key_Return);
    QTest::newRow("Enter asks for a QR code") << "点击获取二维码" << int(Qt::Key_Enter);
}

void AccessibilityTest::customButtonsTakeKeys()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    Coupon coupon;
    Payment payment;
    payment.panel.setOrder(QStringLiteral("17.00"), QStringLiteral("27.00"), QString());
    QSignalSpy recreate(&payment.panel, &PaymentPanel::recreateRequested);
    QAbstractButton *target = nullptr;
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
    target->window()->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key));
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
    QPointer<ModalOverlay> overlay;
    if (popup == QLatin1String("promotion")) {
        overlay = PromoPopup::open(&page, QStringLiteral("http://127.0.0.1:1/promo.png"));
    } else {
        home_dialogs::showNetworkErrorDialog(&page, QStringLiteral("网络异常"), [] {});
        overlay = page.findChild<ModalOverlay *>();
    }
    QVERIFY(overlay);
    page.activateWindow();
    QTRY_VERIFY(overlay->card()->hasFocus());
    QTest::keyClick(overlay->card(), Qt::Key_Escape);
    QTRY_VERIFY(!overlay);
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
