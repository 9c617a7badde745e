#include "gui/home/payment_panel.h"
#include "gui/home/qr_code_view.h"
#include "gui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

template<typename T>
T *findNamed(const QWidget &root, const QString &name)
{
    for (T *child : root.findChildren<T *>()) {
        if (child->accessibleName() == name)
            return child;
    }
    return nullptr;
}

QLabel *findLabel(const QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Visible and wholly inside the area that clips it, not on its way in or out.
bool isFullyShown(const QLabel *label)
{
    return label && label->isVisible() && label->parentWidget()->rect().contains(label->geometry());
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

private:
    std::unique_ptr<PaymentPanel> _panel;
};

void PaymentPanelTest::initTestCase()
{
    // The application's fonts, so the Chinese texts are measured and drawn as users see them.
    theme::apply(*static_cast<QApplication *>(QCoreApplication::instance()));
}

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
    QTest::newRow("equal, written differently") << "27" << "27.00" << "";
    QTest::newRow("lower") << "17.00" << "27.00" << "";
    QTest::newRow("not a number") << "abc" << "17.00" << "";
    QTest::newRow("price to pay not a number") << "27.00" << "" << "";
    QTest::newRow("one decimal") << "27.5" << "17.00" << "原价 ¥27.50";
    QTest::newRow("above only by a fraction of a cent") << "17.001" << "17.00" << "";
}

void PaymentPanelTest::listPriceLine()
{
    QFETCH(QString, softPrice);
    QFETCH(QString, couponSoftPrice);
    QFETCH(QString, expected);
    const std::optional<QString> line = PaymentPanel::listPriceLine(softPrice, couponSoftPrice);
    QCOMPARE(line.value_or(QString()), expected);
    QCOMPARE(line.has_value(), !expected.isEmpty());
}

void PaymentPanelTest::struckListPriceOnlyAboveThePrice()
{
    const int height = _panel->height();
    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=a1");
    QLabel *listPrice = findLabel(*_panel, "原价 ¥27.00");
    QVERIFY(listPrice);
    QVERIFY(listPrice->isVisible());
    QVERIFY(listPrice->font().strikeOut());
    QVERIFY(findLabel(*_panel, "17.00"));

    _panel->setOrder("27.00", "27.00", "weixin://wxpay/bizpayurl?pr=a2");
    QVERIFY(!listPrice->isVisible());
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
    QVERIFY(QRect(layer->mapTo(_panel.get(), QPoint()), layer->size())
                .contains(QRect(code->mapTo(_panel.get(), QPoint()), code->size())));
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
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("recreate");
    QTest::newRow("返回重选") << "返回重选" << 1 << 0;
    QTest::newRow("微信支付") << "微信支付" << 0 << 1;
}

void PaymentPanelTest::buttonsEmitTheirSignals()
{
    QFETCH(QString, button);
    _panel->setOrder("17.00", "27.00", "weixin://wxpay/bizpayurl?pr=Xy7Qa2b");
    QSignalSpy back(_panel.get(), &PaymentPanel::backRequested);
    QSignalSpy recreate(_panel.get(), &PaymentPanel::recreateRequested);
    auto *target = findNamed<QAbstractButton>(*_panel, button);
    QVERIFY(target && target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    QTEST(int(back.count()), "back");
    QTEST(int(recreate.count()), "recreate");
}

void PaymentPanelTest::controlsNamedAndPointing()
{
    QStringList names;
    for (QAbstractButton *button : _panel->findChildren<QAbstractButton *>()) {
        QCOMPARE(button->accessibleName(), button->text());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        names << button->accessibleName();
    }
    names.sort();
    QCOMPARE(names, QStringList({"微信支付", "点击获取二维码", "返回重选"}));
}

void PaymentPanelTest::tickerSlidesChangedText()
{
    _panel->setTickerText("客服在线随时解答");
    QVERIFY(isFullyShown(findLabel(*_panel, "客服在线随时解答")));

    _panel->setTickerText("版本可免费更换");
    QLabel *arriving = findLabel(*_panel, "版本可免费更换");
    QVERIFY(arriving && arriving->isVisible());
    QVERIFY2(!isFullyShown(arriving), "a changed text slides in rather than replacing the old one at once");
    QTRY_VERIFY(isFullyShown(arriving));
    QCOMPARE(arriving->x(), 0);
    QTRY_VERIFY(!findLabel(*_panel, "客服在线随时解答") ||
                !findLabel(*_panel, "客服在线随时解答")->isVisible());
}

void PaymentPanelTest::longTickerNoteScrollsToItsEnd()
{
    const QString note = "已购订单可在「我的订单」中再次下载";
    _panel->setTickerText("短");
    _panel->setTickerText(note);
    QLabel *line = findLabel(*_panel, note);
    QVERIFY(line);
    const int viewport = line->parentWidget()->width();
    // Shown whole, never cut: wider than the pill, it scrolls until its last character is in view.
    QVERIFY(line->width() > viewport);
    QTRY_COMPARE(line->x() + line->width(), viewport);
}

QTEST_MAIN(PaymentPanelTest)
#include "tst_payment_panel.moc"
