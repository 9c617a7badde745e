#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QAbstractButton;
class QLabel;
class QrCodeView;
class Spinner;
class TickerPill;

// The panel's animation periods; tests shorten them instead of waiting.
struct PaymentPanelTiming
{
    std::chrono::milliseconds tickerSlide{600};
    std::chrono::milliseconds tickerScrollPause{500};
    std::chrono::milliseconds tickerScrollPerPixel{20};
    std::chrono::milliseconds spinnerTurn{1000};
};

// The card of the payment phase: what the purchase brings, the price, the WeChat Pay code and the
// way back to the version choice. It only shows what it is given; the page decides what happens.
class PaymentPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 550;

    // How the line at the bottom reads: the quiet wait with its spinner, a wait in trouble that goes on,
    // or a wait that is over.
    enum class NoteLook { Waiting, Trouble, Stopped };
    Q_ENUM(NoteLook)

    // 550 px wide; its height is fixed at what its content needs.
    explicit PaymentPanel(QWidget *parent = nullptr, PaymentPanelTiming timing = {});

    // Prices as the shop sent them (couponSoftPrice already with two decimals); payUrl "" = no code yet.
    void setOrder(const QString &couponSoftPrice, const QString &softPrice, const QString &payUrl);
    // The ticker line; a changed text slides in from the right, the first one just appears.
    void setTickerText(const QString &text);
    // The version being bought, as the shop names it, shown above the price; "" = no line.
    void setVersionName(const QString &name);
    // The line at the bottom, under the code: what the panel waits for, or what stands in the way.
    void setNote(const QString &text, NoteLook look);

    // "原价 ¥27.00" when softPrice parses as a number greater than couponSoftPrice, else nullopt.
    static std::optional<QString> listPriceLine(const QString &softPrice, const QString &couponSoftPrice);

signals:
    void backRequested();
    // "微信支付" tapped, or the layer over a code not yet known.
    void recreateRequested();
    // The links under the privileges: "在线客服", "专业售后" and "帮助中心".
    void chatRequested();
    void afterSalesRequested();
    void ordersRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_buildPaymentSection();

    PaymentPanelTiming _timing;
    TickerPill *_ticker = nullptr;
    QLabel *_versionLabel = nullptr;
    QLabel *_priceLabel = nullptr;
    QLabel *_listPriceLabel = nullptr;
    QrCodeView *_qrView = nullptr;
    QAbstractButton *_qrOverlay = nullptr;
    Spinner *_noteSpinner = nullptr;
    QLabel *_noteLabel = nullptr;
};
