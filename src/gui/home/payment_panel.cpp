/*
 * Builds and paints the payment card: the privileges beside a column with ticker, version, price
 * and QR code, and beneath them a back button and a note line. The constructor creates the
 * widgets, measures them once to fix the size, and ends by showing an order without a code. After
 * that, data comes in through the setters, which write straight into the labels and the code view;
 * nothing else of an order is kept. User actions leave as signals, so a tap leaves the order as
 * shown until the owner calls a setter again.
 */
#include "gui/home/payment_panel.h"

#include "gui/home/panel_parts.h"
#include "gui/home/privileges_card.h"
#include "gui/home/qr_code_view.h"
#include "gui/home/ticker_pill.h"
#include "gui/theme.h"
#include "gui/widgets/accessibility.h"
#include "gui/widgets/spinner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

using namespace panel;

namespace {

constexpr int kCurrencyPx = 16;
constexpr int kPricePx = 30;

constexpr int kShadow = 8;
constexpr int kPanelRadius = 18;
// Wide enough for a ticker note of fourteen characters; longer ones scroll.
constexpr int kPaymentWidth = 220;
constexpr int kColumnGap = 16;
constexpr int kColumnPadding = 12;
constexpr int kTickerPadding = 8;
constexpr int kQrBoxSide = 125;
constexpr int kPayButtonWidth = 125;

// Stands in for the payment URL while there is none, so the code view still has text to draw. It
// is no order's code, which is why setOrder shows the covering layer in the same case.
const auto kPlaceholderCode = QStringLiteral("placeholder");

namespace icon {
constexpr QChar kArrowBack{0xe5c4};
constexpr QChar kQrCode{0xe00a};
constexpr QChar kChat{0xe0b7};
} // namespace icon

const QColor kPriceRed(0xe53935);
const QColor kTroubleOrange(0xef6c00);

// Covers a code that is not the order's yet; a tap asks for one.
class QrPlaceholderLayer : public QAbstractButton
{
public:
    explicit QrPlaceholderLayer(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("点击获取二维码"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        // Makes the layer repaint when the pointer enters or leaves; paintEvent reads underMouse()
        // and would otherwise keep the old opacity.
        setAttribute(Qt::WA_Hover);
        setFont(textFont(this, kSmallPx, QFont::DemiBold));
        // Enter asks for a code as Space and a click do.
        accessibility::pressOnEnter(this);
        accessibility::showFocusRing(this, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset leaves the rim of the box beneath uncovered. At alpha 240, or 250 under the
        // pointer, the placeholder code still shows through faintly.
        path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        painter.fillPath(path, QColor(255, 255, 255, underMouse() ? 250 : 240));

        const QColor blue(isDown() ? theme::kPrimaryDark : theme::kPrimary);
        // Icon and caption are placed around the middle: in the 125 px box the glyph's rectangle
        // runs from 28.5 to 68.5 and the caption starts at 72.5.
        const QRectF glyph(0, height() / 2.0 - 34, width(), 40);
        painter.setPen(blue);
        painter.setFont(theme::iconFont(36));
        painter.drawText(glyph, Qt::AlignCenter, QString(icon::kQrCode));
        painter.setFont(font());
        painter.drawText(QRectF(0, glyph.bottom() + 4, width(), fontMetrics().height()), Qt::AlignCenter, text());
    }
};

} // namespace

// The order of steps matters: _timing is set first because the section builder reads it, and
// setNote and setOrder run only after the widgets they write to exist.
PaymentPanel::PaymentPanel(QWidget *parent, PaymentPanelTiming timing) : QWidget(parent), _timing(timing)
{
    auto *layout = new QVBoxLayout(this);
    // The space left beside the two columns is split evenly: 550 - 16 - 220 leaves 314 px for the
    // privileges card and both side margins. A wider card would make the margins negative.
    const int side = (kWidth - PrivilegesCard::kWidth - kColumnGap - kPaymentWidth) / 2;
    layout->setContentsMargins(side, kShadow + 14, side, kShadow + 14);
    layout->setSpacing(12);

    auto *intro = textLabel(QStringLiteral("完成支付，即刻进行安装使用，永久有效！"), kSmallPx, QFont::Normal,
                            QColor(kGreyText), this);
    layout->addWidget(intro, 0, Qt::AlignHCenter);

    auto *columns = new QHBoxLayout();
    columns->setSpacing(kColumnGap);
    auto *privileges = new PrivilegesCard(this);
    connect(privileges, &PrivilegesCard::chatRequested, this, &PaymentPanel::chatRequested);
    connect(privileges, &PrivilegesCard::afterSalesRequested, this, &PaymentPanel::afterSalesRequested);
    connect(privileges, &PrivilegesCard::ordersRequested, this, &PaymentPanel::ordersRequested);
    columns->addWidget(privileges);
    columns->addWidget(_buildPaymentSection());
    layout->addLayout(columns);

    auto *back = new GradientButton(QStringLiteral("返回重选"), icon::kArrowBack, QColor(0x42a5f5),
                                    QColor(theme::kPrimary), this);
    connect(back, &QAbstractButton::clicked, this, &PaymentPanel::backRequested);
    layout->addSpacing(2);
    layout->addWidget(back, 0, Qt::AlignHCenter);

    auto *waiting = new QHBoxLayout();
    waiting->setSpacing(6);
    // The stretches at both ends keep spinner and text centred as a pair, and the text alone once
    // the spinner is hidden.
    waiting->addStretch();
    _noteSpinner = new Spinner(14, QColor(kGreyText), _timing.spinnerTurn, this);
    waiting->addWidget(_noteSpinner, 0, Qt::AlignVCenter);
    _noteLabel = textLabel(QString(), kSmallPx, QFont::Normal, QColor(kGreyText), this);
    _noteLabel->setTextFormat(Qt::PlainText);
    waiting->addWidget(_noteLabel);
    waiting->addStretch();
    setNote(QStringLiteral("付款后将自动下载安装程序"), NoteLook::Waiting);
    layout->addLayout(waiting);

    // Measured with the optional lines present, so the height stays the same whichever order is shown.
    _listPriceLabel->setText(*listPriceLine(QStringLiteral("0.01"), QStringLiteral("0.00")));
    _versionLabel->setText(QStringLiteral("版本"));
    setFixedSize(kWidth, layout->sizeHint().height());
    _listPriceLabel->hide();
    _versionLabel->hide();

    // Starts without an order: the empty prices do not parse, so the list price stays hidden, and
    // the empty URL brings up the layer that asks for a code.
    setOrder(QString(), QString(), QString());
}

QWidget *PaymentPanel::_buildPaymentSection()
{
    auto *column = new GradientBox(QColor(0xf5faff), QColor(0xe1effd), QColor(0xa9cdf5), this);
    column->setFixedWidth(kPaymentWidth);
    auto *layout = new QVBoxLayout(column);
    // The sides are narrow for the ticker's sake: every pixel of the pill is room for the notes. The rest of
    // the column is centred and keeps clear of its edges by its own widths.
    layout->setContentsMargins(kTickerPadding, 10, kTickerPadding, kColumnPadding);
    layout->setSpacing(0);

    _ticker = new TickerPill(kPaymentWidth - 2 * kTickerPadding,
                             {_timing.tickerSlide, _timing.tickerScrollPause, _timing.tickerScrollPerPixel}, column);
    layout->addWidget(_ticker, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addStretch();

    auto *badge = new Pill(QStringLiteral("一次购买终身享用"), QChar(), QColor(0xff8a50), QColor(0xf4511e), column);
    theme::setText(badge, kSmallPx, QFont::Bold, Qt::white);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addStretch();

    _versionLabel = textLabel(QString(), kSmallPx, QFont::Bold, QColor(0x3e4c59), column);
    _versionLabel->setTextFormat(Qt::PlainText);
    _versionLabel->setAlignment(Qt::AlignCenter);
    // Fixed at 196 px, so setVersionName can elide against width() even before the panel has been
    // laid out.
    _versionLabel->setFixedWidth(kPaymentWidth - 2 * kColumnPadding);
    layout->addWidget(_versionLabel, 0, Qt::AlignHCenter);

    // "¥ " and the price share one baseline although their sizes differ.
    auto *priceRow = new QHBoxLayout();
    priceRow->setSpacing(0);
    auto *currency = textLabel(QStringLiteral("¥ "), kCurrencyPx, QFont::Bold, kPriceRed, column);
    // The price reads "¥ 99" whole; the sign alone would be read twice.
    accessibility::hideDecoration(currency);
    _priceLabel = textLabel(QString(), kPricePx, QFont::Bold, kPriceRed, column);
    // Both labels are aligned at the bottom, where the larger font has the deeper descent. The
    // margin lifts the sign by the difference: descents of 7 and 4 px would give 3.
    currency->setContentsMargins(0, 0, 0,
                                 _priceLabel->fontMetrics().descent() - currency->fontMetrics().descent());
    priceRow->addStretch();
    priceRow->addWidget(currency, 0, Qt::AlignBottom);
    priceRow->addWidget(_priceLabel, 0, Qt::AlignBottom);
    priceRow->addStretch();
    layout->addLayout(priceRow);

    _listPriceLabel = textLabel(QString(), kSmallPx, QFont::Normal, QColor(theme::kQuietText), column);
    QFont struck = _listPriceLabel->font();
    struck.setStrikeOut(true);
    _listPriceLabel->setFont(struck);
    layout->addWidget(_listPriceLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addStretch();

    // This box has no layout, so the view is centred by hand and the layer takes the box's
    // rectangle, which is already right because setFixedSize resizes at once. The layer is created
    // after the view and so lies on top of it, taking the clicks while it is visible.
    auto *qrBox = new GradientBox(Qt::white, Qt::white, QColor(0x43a047), column);
    qrBox->setFixedSize(kQrBoxSide, kQrBoxSide);
    _qrView = new QrCodeView(qrBox);
    _qrView->move((kQrBoxSide - QrCodeView::kSide) / 2, (kQrBoxSide - QrCodeView::kSide) / 2);
    auto *overlay = new QrPlaceholderLayer(qrBox);
    overlay->setGeometry(qrBox->rect());
    connect(overlay, &QAbstractButton::clicked, this, &PaymentPanel::recreateRequested);
    _qrOverlay = overlay;
    layout->addWidget(qrBox, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto *pay = new GradientButton(QStringLiteral("微信支付"), icon::kChat, QColor(0x2fd373), QColor(0x07a84f), column);
    pay->setFixedWidth(kPayButtonWidth);
    connect(pay, &QAbstractButton::clicked, this, &PaymentPanel::recreateRequested);
    layout->addWidget(pay, 0, Qt::AlignHCenter);
    return column;
}

// The two prices come in the opposite order to listPriceLine's parameters, and since both are
// strings the compiler will not notice a swap.
void PaymentPanel::setOrder(const QString &couponSoftPrice, const QString &softPrice, const QString &payUrl)
{
    _priceLabel->setText(couponSoftPrice);
    _priceLabel->setAccessibleName(QStringLiteral("¥ ") + couponSoftPrice);
    const std::optional<QString> listPrice = listPriceLine(softPrice, couponSoftPrice);
    _listPriceLabel->setText(listPrice.value_or(QString()));
    _listPriceLabel->setVisible(listPrice.has_value());

    // The same test on payUrl picks the text and shows the layer, so the placeholder is covered
    // and a real code is not.
    _qrView->setText(payUrl.isEmpty() ? kPlaceholderCode : payUrl);
    _qrView->setAccessibleDescription(payUrl);
    _qrOverlay->setVisible(payUrl.isEmpty());
}

void PaymentPanel::setTickerText(const QString &text)
{
    _ticker->setText(text);
}

void PaymentPanel::setVersionName(const QString &name)
{
    // The shop's text, shown as it is written: one line, never markup, cut to the column with the whole
    // name in the tooltip (which would read markup, so it gets the name escaped).
    const QString line = name.simplified();
    const QString shown = _versionLabel->fontMetrics().elidedText(line, Qt::ElideRight, _versionLabel->width());
    _versionLabel->setText(shown);
    _versionLabel->setToolTip(shown == line ? QString() : Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal));
    _versionLabel->setAccessibleName(line);
    _versionLabel->setVisible(!line.isEmpty());
}

void PaymentPanel::setNote(const QString &text, NoteLook look)
{
    _noteLabel->setText(text);
    _noteLabel->setAccessibleName(text);
    QColor colour(kGreyText);
    if (look == NoteLook::Trouble)
        colour = kTroubleOrange;
    else if (look == NoteLook::Stopped)
        colour = kPriceRed;
    QPalette palette = _noteLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    _noteLabel->setPalette(palette);
    // The spinner says the panel is still checking; once nothing is waited for it would be a false promise.
    _noteSpinner->setVisible(look != NoteLook::Stopped);
}

std::optional<QString> PaymentPanel::listPriceLine(const QString &softPrice, const QString &couponSoftPrice)
{
    bool listOk = false;
    bool payOk = false;
    const double list = softPrice.toDouble(&listOk);
    const double pay = couponSoftPrice.toDouble(&payOk);
    if (!listOk || !payOk || !std::isfinite(list) || !std::isfinite(pay))
        return std::nullopt;
    // Compared in whole cents: "27.001" over "27.00" would otherwise strike out the very price being paid.
    if (std::llround(list * 100) <= std::llround(pay * 100))
        return std::nullopt;
    return QStringLiteral("原价 ¥") + QString::number(list, 'f', 2);
}

void PaymentPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card sits 2 px above the middle, with 6 px free at the top and 10 at the bottom, which
    // leaves more room for the shadow below. The shadow is painted first so that the card's fill
    // covers its inner part.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
    paintSoftShadow(painter, card, kPanelRadius, kShadow, QColor(10, 25, 60, 90));

    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xeef1f6));
    QPainterPath path;
    path.addRoundedRect(card, kPanelRadius, kPanelRadius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    painter.drawPath(path);
}
