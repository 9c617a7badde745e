#include "gui/home/payment_panel.h"

#include "gui/home/qr_code_view.h"
#include "gui/theme.h"
#include "gui/widgets/spinner.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <iterator>

namespace {

// Few text sizes on purpose: every new pixel size is another glyph cache to fill when the panel is built.
constexpr int kSmallPx = 12;
constexpr int kBodyPx = 14;
constexpr int kCurrencyPx = 16;
constexpr int kPricePx = 30;

constexpr int kShadow = 8;
constexpr int kPanelRadius = 18;
constexpr int kBoxRadius = 12;
constexpr int kPrivilegesWidth = 280;
constexpr int kPaymentWidth = 200;
constexpr int kColumnGap = 20;
constexpr int kTickerHeight = 26;
constexpr int kQrBoxSide = 125;
constexpr int kPayButtonWidth = 125;

const auto kPlaceholderCode = QStringLiteral("placeholder");

namespace icon {
constexpr QChar kDiamond{0xead5};
constexpr QChar kDownload{0xf090};
constexpr QChar kTouchApp{0xe913};
constexpr QChar kSupportAgent{0xf0e2};
constexpr QChar kSecurity{0xe32a};
constexpr QChar kSwapHoriz{0xe8d4};
constexpr QChar kWorkspacePremium{0xe7af};
constexpr QChar kCampaign{0xef49};
constexpr QChar kArrowBack{0xe5c4};
constexpr QChar kQrCode{0xe00a};
constexpr QChar kChat{0xe0b7};
} // namespace icon

const QColor kGreyText(0x7b8794);
const QColor kPriceRed(0xe53935);
const QColor kOrangeLight(0xffb74d);
const QColor kOrangeDark(0xf57c00);

QFont textFont(const QWidget *widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    theme::setText(label, pixelSize, weight, colour);
    return label;
}

// A shadow that fades outwards from a rounded box, in a few translucent rings.
void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, int spread, const QColor &colour)
{
    QColor ring = colour;
    const qreal alpha = colour.alphaF();
    for (int i = spread; i >= 1; --i) {
        ring.setAlphaF(alpha * (spread - i + 1) / (spread * spread / 2.0 + spread));
        QPainterPath path;
        path.addRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
        painter.fillPath(path, ring);
    }
}

// A rounded box with a vertical gradient and a thin border; the frame of each of the panel's sections.
class GradientBox : public QWidget
{
public:
    GradientBox(QColor top, QColor bottom, QColor border, QWidget *parent)
        : QWidget(parent), _top(top), _bottom(bottom), _border(border)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, _top);
        fill.setColorAt(1, _bottom);
        painter.setPen(QPen(_border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
    }

private:
    QColor _top;
    QColor _bottom;
    QColor _border;
};

// A label drawn as a pill: an optional icon and the text on a horizontal gradient.
class Pill : public QLabel
{
public:
    Pill(const QString &text, QChar glyph, QColor left, QColor right, QWidget *parent)
        : QLabel(text, parent), _glyph(glyph), _left(left), _right(right)
    {
    }

    QSize sizeHint() const override
    {
        int width = fontMetrics().horizontalAdvance(text()) + 2 * kPadding;
        if (!_glyph.isNull())
            width += _glyphSize() + kGap;
        return {width, fontMetrics().height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = box.height() / 2;
        if (_left.alpha() == 255) {
            // Only opaque pills lift off their ground; a translucent one would show its own shadow.
            QPainterPath glow;
            glow.addRoundedRect(box.translated(0, 1), radius, radius);
            painter.fillPath(glow, QColor(_right.red(), _right.green(), _right.blue(), 60));
        }
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, _left);
        fill.setColorAt(1, _right);
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, fill);

        const QColor ink = palette().color(QPalette::WindowText);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int glyphWidth = _glyph.isNull() ? 0 : _glyphSize() + kGap;
        qreal x = box.center().x() - (textWidth + glyphWidth) / 2.0;
        painter.setPen(ink);
        if (!_glyph.isNull()) {
            painter.setFont(theme::iconFont(_glyphSize()));
            painter.drawText(QRectF(x, box.top(), _glyphSize(), box.height()), Qt::AlignCenter, QString(_glyph));
            x += glyphWidth;
        }
        painter.setFont(font());
        painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int kPadding = 14;
    static constexpr int kGap = 5;
    int _glyphSize() const { return font().pixelSize() + 4; }

    QChar _glyph;
    QColor _left;
    QColor _right;
};

// An icon in a small orange square, as each privilege is shown.
class IconTile : public QWidget
{
public:
    IconTile(QChar glyph, QWidget *parent) : QWidget(parent), _glyph(glyph) { setFixedSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, kOrangeLight);
        fill.setColorAt(1, kOrangeDark);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path.translated(0, 1), QColor(245, 124, 0, 50));
        painter.fillPath(path, fill);
        painter.setPen(Qt::white);
        painter.setFont(theme::iconFont(16));
        painter.drawText(box, Qt::AlignCenter, QString(_glyph));
    }

private:
    static constexpr int kSide = 26;
    QChar _glyph;
};

// A button painted as a vertical gradient with an icon before its bold white text.
class GradientButton : public QAbstractButton
{
public:
    GradientButton(const QString &text, QChar glyph, QColor top, QColor bottom, QWidget *parent)
        : QAbstractButton(parent), _glyph(glyph), _top(top), _bottom(bottom)
    {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(textFont(this, kBodyPx, QFont::Bold));
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + kGlyphSize + kGap + 2 * kPadding, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -4);
        const qreal radius = box.height() / 2;
        paintSoftShadow(painter, box, radius, 3, QColor(_bottom.red(), _bottom.green(), _bottom.blue(), 110));

        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, isDown() ? _bottom : underMouse() ? _top.lighter(106) : _top);
        fill.setColorAt(1, isDown() ? _bottom.darker(110) : _bottom);
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        painter.fillPath(path, fill);
        // A faint highlight along the upper half gives the bar some depth.
        QLinearGradient shine(box.topLeft(), box.center());
        shine.setColorAt(0, QColor(255, 255, 255, 70));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillPath(path, shine);

        const int textWidth = fontMetrics().horizontalAdvance(text());
        const qreal x = box.center().x() - (kGlyphSize + kGap + textWidth) / 2.0;
        painter.setPen(Qt::white);
        painter.setFont(theme::iconFont(kGlyphSize));
        painter.drawText(QRectF(x, box.top(), kGlyphSize, box.height()), Qt::AlignCenter, QString(_glyph));
        painter.setFont(font());
        painter.drawText(QRectF(x + kGlyphSize + kGap, box.top(), textWidth + 1, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    static constexpr int kGlyphSize = 18;
    static constexpr int kGap = 5;
    static constexpr int kPadding = 20;

    QChar _glyph;
    QColor _top;
    QColor _bottom;
};

// Covers a code that is not the order's yet; a tap asks for one.
class QrPlaceholderLayer : public QAbstractButton
{
public:
    explicit QrPlaceholderLayer(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("点击获取二维码"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(textFont(this, kSmallPx, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        painter.fillPath(path, QColor(255, 255, 255, underMouse() ? 250 : 240));

        const QColor blue(isDown() ? theme::kPrimaryDark : theme::kPrimary);
        const QRectF glyph(0, height() / 2.0 - 34, width(), 40);
        painter.setPen(blue);
        painter.setFont(theme::iconFont(36));
        painter.drawText(glyph, Qt::AlignCenter, QString(icon::kQrCode));
        painter.setFont(font());
        painter.drawText(QRectF(0, glyph.bottom() + 4, width(), fontMetrics().height()), Qt::AlignCenter, text());
    }
};

// The gold ticker pill; the panel slides its lines through the viewport inside it.
class TickerPill : public QWidget
{
public:
    static constexpr int kGlyphSize = 16;
    static constexpr int kLeftInset = 8;
    static constexpr int kTextLeft = kLeftInset + kGlyphSize + 5;
    static constexpr int kRightInset = 12;

    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = box.height() / 2;
        QLinearGradient fill(box.topLeft(), box.topRight());
        fill.setColorAt(0, QColor(0xfff1c1));
        fill.setColorAt(1, QColor(0xffd877));
        painter.setPen(QPen(QColor(0xf0c350), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(kOrangeDark);
        painter.setFont(theme::iconFont(kGlyphSize));
        painter.drawText(QRectF(kLeftInset, 0, kGlyphSize, height()), Qt::AlignCenter, QString(icon::kCampaign));
    }
};

} // namespace

PaymentPanel::PaymentPanel(QWidget *parent, PaymentPanelTiming timing) : QWidget(parent), _timing(timing)
{
    auto *layout = new QVBoxLayout(this);
    const int side = (kWidth - kPrivilegesWidth - kColumnGap - kPaymentWidth) / 2;
    layout->setContentsMargins(side, kShadow + 14, side, kShadow + 14);
    layout->setSpacing(12);

    auto *intro = textLabel(QStringLiteral("完成支付，即刻进行安装使用，永久有效！"), kSmallPx, QFont::Normal,
                            kGreyText, this);
    layout->addWidget(intro, 0, Qt::AlignHCenter);

    auto *columns = new QHBoxLayout();
    columns->setSpacing(kColumnGap);
    columns->addWidget(_buildPrivilegesCard());
    columns->addWidget(_buildPaymentSection());
    layout->addLayout(columns);

    auto *back = new GradientButton(QStringLiteral("返回重选"), icon::kArrowBack, QColor(0x42a5f5),
                                    QColor(theme::kPrimary), this);
    connect(back, &QAbstractButton::clicked, this, &PaymentPanel::backRequested);
    layout->addSpacing(2);
    layout->addWidget(back, 0, Qt::AlignHCenter);

    auto *waiting = new QHBoxLayout();
    waiting->setSpacing(6);
    waiting->addStretch();
    waiting->addWidget(new Spinner(14, kGreyText, _timing.spinnerTurn, this), 0, Qt::AlignVCenter);
    waiting->addWidget(textLabel(QStringLiteral("付款后将自动下载安装程序"), kSmallPx, QFont::Normal, kGreyText, this));
    waiting->addStretch();
    layout->addLayout(waiting);

    // Measured with the list price line present, so the height stays the same whichever order is shown.
    _listPriceLabel->setText(*listPriceLine(QStringLiteral("0.01"), QStringLiteral("0.00")));
    setFixedSize(kWidth, layout->sizeHint().height());
    _listPriceLabel->hide();

    _tickerSlide = new QVariantAnimation(this);
    _tickerSlide->setStartValue(0.0);
    _tickerSlide->setEndValue(1.0);
    _tickerSlide->setDuration(int(_timing.tickerSlide.count()));
    _tickerSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_tickerSlide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &progress) { _placeTicker(progress.toReal()); });
    _tickerScroll = new QVariantAnimation(this);
    connect(_tickerScroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &x) { _tickerLines[_tickerFront]->move(x.toInt(), 0); });

    setOrder(QString(), QString(), QString());
}

QWidget *PaymentPanel::_buildPrivilegesCard()
{
    auto *card = new GradientBox(QColor(0xfffbeb), QColor(0xffefc2), QColor(0xe8c160), this);
    card->setFixedWidth(kPrivilegesWidth);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(0);

    auto *title = new Pill(QStringLiteral("激活特权"), icon::kDiamond, kOrangeLight, kOrangeDark, card);
    theme::setText(title, kBodyPx, QFont::Bold, Qt::white);
    layout->addStretch(2);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addStretch(3);

    struct Privilege
    {
        QChar glyph;
        const char *text;
    };
    static constexpr Privilege kPrivileges[] = {
        {icon::kDownload, "一键安装软件"},      {icon::kTouchApp, "轻松简单上手"},
        {icon::kSupportAgent, "专业客服售后"},  {icon::kSecurity, "本地稳定使用"},
        {icon::kSwapHoriz, "版本免费更换"},     {icon::kWorkspacePremium, "激活永久使用"},
    };
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(18);
    for (int i = 0; i < int(std::size(kPrivileges)); ++i) {
        auto *item = new QHBoxLayout();
        item->setSpacing(7);
        item->addWidget(new IconTile(kPrivileges[i].glyph, card));
        item->addWidget(textLabel(QString::fromUtf8(kPrivileges[i].text), kBodyPx, QFont::DemiBold, QColor(0x6d4c1f),
                                  card));
        grid->addLayout(item, i / 2, i % 2, Qt::AlignLeft);
    }
    auto *gridRow = new QHBoxLayout();
    gridRow->addStretch();
    gridRow->addLayout(grid);
    gridRow->addStretch();
    layout->addLayout(gridRow);
    layout->addStretch(3);

    auto *footer = new Pill(QStringLiteral("在线客服 | 专业售后 | 帮助中心"), QChar(), QColor(255, 255, 255, 170),
                            QColor(255, 255, 255, 120), card);
    theme::setText(footer, kSmallPx, QFont::Normal, kGreyText);
    layout->addWidget(footer, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return card;
}

QWidget *PaymentPanel::_buildPaymentSection()
{
    auto *column = new GradientBox(QColor(0xf5faff), QColor(0xe1effd), QColor(0xa9cdf5), this);
    column->setFixedWidth(kPaymentWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    layout->addWidget(_buildTicker(column), 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addStretch();

    auto *badge = new Pill(QStringLiteral("一次购买终身享用"), QChar(), QColor(0xff8a50), QColor(0xf4511e), column);
    theme::setText(badge, kSmallPx, QFont::Bold, Qt::white);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addStretch();

    // "¥ " and the price share one baseline although their sizes differ.
    auto *priceRow = new QHBoxLayout();
    priceRow->setSpacing(0);
    auto *currency = textLabel(QStringLiteral("¥ "), kCurrencyPx, QFont::Bold, kPriceRed, column);
    _priceLabel = textLabel(QString(), kPricePx, QFont::Bold, kPriceRed, column);
    currency->setContentsMargins(0, 0, 0,
                                 _priceLabel->fontMetrics().descent() - currency->fontMetrics().descent());
    priceRow->addStretch();
    priceRow->addWidget(currency, 0, Qt::AlignBottom);
    priceRow->addWidget(_priceLabel, 0, Qt::AlignBottom);
    priceRow->addStretch();
    layout->addLayout(priceRow);

    _listPriceLabel = textLabel(QString(), kSmallPx, QFont::Normal, QColor(0x9aa5b1), column);
    QFont struck = _listPriceLabel->font();
    struck.setStrikeOut(true);
    _listPriceLabel->setFont(struck);
    layout->addWidget(_listPriceLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addStretch();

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

QWidget *PaymentPanel::_buildTicker(QWidget *parent)
{
    auto *pill = new TickerPill(parent);
    pill->setFixedSize(kPaymentWidth - 24, kTickerHeight);
    // A plain child clips the sliding lines to the text area, inside the pill's rounded ends.
    _tickerViewport = new QWidget(pill);
    _tickerViewport->setGeometry(TickerPill::kTextLeft, 0,
                                 pill->width() - TickerPill::kTextLeft - TickerPill::kRightInset, kTickerHeight);
    for (QLabel *&line : _tickerLines) {
        line = textLabel(QString(), kSmallPx, QFont::DemiBold, QColor(0x8a5a00), _tickerViewport);
        line->setGeometry(_tickerViewport->rect());
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->hide();
    }
    return pill;
}

void PaymentPanel::setOrder(const QString &couponSoftPrice, const QString &softPrice, const QString &payUrl)
{
    _priceLabel->setText(couponSoftPrice);
    _priceLabel->setAccessibleName(QStringLiteral("¥ ") + couponSoftPrice);
    const std::optional<QString> listPrice = listPriceLine(softPrice, couponSoftPrice);
    _listPriceLabel->setText(listPrice.value_or(QString()));
    _listPriceLabel->setVisible(listPrice.has_value());

    _qrView->setText(payUrl.isEmpty() ? kPlaceholderCode : payUrl);
    _qrOverlay->setVisible(payUrl.isEmpty());
}

void PaymentPanel::setTickerText(const QString &text)
{
    if (text == _tickerText)
        return;
    const bool first = _tickerText.isEmpty();
    _tickerText = text;

    QLabel *leaving = _tickerLines[_tickerFront];
    _tickerFront = 1 - _tickerFront;
    QLabel *arriving = _tickerLines[_tickerFront];
    // A note wider than the pill is shown whole: once it has slid in, it scrolls to its end.
    arriving->setText(text);
    arriving->resize(std::max(_tickerViewport->width(), arriving->fontMetrics().horizontalAdvance(text) + 2),
                     _tickerViewport->height());
    arriving->show();

    _tickerSlide->stop();
    _tickerScroll->stop();
    if (first || !isVisible()) {
        leaving->hide();
        _placeTicker(1.0);
        return;
    }
    // A line still on its way out when the next one comes leaves from where it is.
    _tickerLeaveFrom = leaving->isVisible() ? leaving->x() : 0;
    leaving->show();
    _placeTicker(0.0);
    _tickerSlide->start();
}

void PaymentPanel::_placeTicker(qreal progress)
{
    const int width = _tickerViewport->width();
    QLabel *arriving = _tickerLines[_tickerFront];
    QLabel *leaving = _tickerLines[1 - _tickerFront];
    arriving->move(qRound(width * (1.0 - progress)), 0);
    leaving->move(qRound(_tickerLeaveFrom + (-std::max(width, leaving->width()) - _tickerLeaveFrom) * progress), 0);
    if (progress < 1.0)
        return;
    leaving->hide();
    const int overflow = arriving->width() - width;
    if (overflow > 0 && isVisible()) {
        _tickerScroll->setStartValue(0);
        _tickerScroll->setEndValue(-overflow);
        _tickerScroll->setDuration(int(overflow * _timing.tickerScrollPerPixel.count()));
        QTimer::singleShot(_timing.tickerScrollPause, _tickerScroll, [scroll = _tickerScroll, line = arriving] {
            if (line->x() == 0)
                scroll->start();
        });
    }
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
