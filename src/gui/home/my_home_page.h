#pragma once

#include "gui/home/order_dialog.h"
#include "pages/home/home_view.h"
#include "pages/home/my_home_page_state.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>

class AppWindow;
class BlinkAnimation;
class Platform;
class QComboBox;
class VersionBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SideButtonArea;
class PaySuccessView;
class PaymentPanel;
class ProgressCard;
class ModalOverlay;

// The shop window's only page. It draws MyHomePageState and forwards what the user does to it;
// all decisions are the state's.
class MyHomePage : public QWidget, public HomeView
{
    Q_OBJECT
public:
    static constexpr int kLeftContentWidth = 670;
    static constexpr int kSideInset = 20;

    MyHomePage(AppWindow &window, Platform &platform, const Settings &settings, HomeTiming timing = {},
               QWidget *parent = nullptr);
    ~MyHomePage() override;

    MyHomePageState &state() { return _state; }

    void setPreventClose(bool prevent) override;
    bool isPreventClose() const override;
    void setCloseHandler(std::function<void()> handler) override;
    void destroyWindow() override;
    void toast(const QString &text, Toast kind = Toast::Plain) override;
    void showNetworkErrorDialog(const QString &message, std::function<void()> retry) override;
    QCoro::Task<std::optional<QString>> pickFolder(const QString &startFolder) override;
    bool openUrl(const QUrl &url) override;
    QString openFolder(const QString &folder) override;
    void showDownloadingTip() override;
    void showDownloadCompleted(std::function<void()> openFolder) override;
    void showDownloadError(const QString &message, std::function<void()> redownload) override;
    void showFileAlreadyDownloaded(std::function<void()> openFolder) override;
    QCoro::Task<bool> confirmLeaveDownload() override;
    void showCouponPopup(CouponOffer &offer, CouponAmountSource loadAmount, std::function<void()> claim) override;
    void closeCouponPopup() override;
    void showOrderDialog(OrderLookup &lookup) override;
    QCoro::Task<bool> confirmCloseOrderDialog() override;
    void showOrderDownloadCompleted(const QString &path, std::function<void()> openFolder) override;

    // Panels of later phases exist only once their phase has been shown (nullptr before).
    QWidget *leftContent() const { return _leftContent; }
    QWidget *selectionBlock() const { return _selectionBlock; }
    QWidget *paySuccessView() const;
    SideButtonArea *sideButtons() const { return _sideButtons; }
    QWidget *paymentPanel() const;
    QWidget *progressLayer() const { return _progressLayer; }
    ModalOverlay *couponPopup() const;
    // The installer download's dialog on screen ("正在下载中...", "下载完成", "文件未下完" …); nullptr when none.
    ModalOverlay *downloadDialog() const;
    // "我的订单" while it is open; nullptr otherwise.
    OrderDialog *orderDialog() const { return _orderDialog; }
    // The versions on sale are listed over the background picture (or its stand-in, when the picture
    // could not be read): what the page shows until the user does something.
    bool showsCatalogue() const { return _backgroundDone && !_state.versions().isEmpty(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _build();
    void _place();
    void _scaleBackground();
    void _takeBackground(const QImage &picture);
    QWidget *_buildLeftContent();
    QWidget *_buildVersionSelection();
    QWidget *_buildPhoneInput();
    QPushButton *_buildActivateButton();
    // The after-sales picture and "我的订单", from the side buttons and from the payment card's links.
    void _openAfterSales();
    void _openOrders();
    QWidget *_buildNewPaymentUI();
    PaySuccessView *_buildPaySuccessView();
    QWidget *_buildProgressLayer();
    // One download dialog at a time: a newer one takes the place of the one still open.
    void _closeDownloadDialog();

    AppWindow &_window;
    MyHomePageState _state;
    QString _promoImageUrl;
    BlinkAnimation *_blink = nullptr;
    // The background is decoded on a worker thread; until it is there the page paints a gradient in the
    // picture's colours, so the first frame does not wait for it. A QThread, not std::async: with
    // mingw-w64's winpthreads, Qt's thread-local state is torn down after its storage is freed when such
    // a thread ends, and the program crashed a second after start.
    std::unique_ptr<QThread> _backgroundDecoding;
    QImage _background;
    bool _backgroundDone = false;
    QPixmap _scaledBackground;

    QWidget *_leftContent = nullptr;
    QVBoxLayout *_leftLayout = nullptr;
    QWidget *_selectionBlock = nullptr;
    VersionBox *_versionBox = nullptr;
    QLineEdit *_phoneField = nullptr;
    QPushButton *_activateButton = nullptr;
    PaySuccessView *_paySuccess = nullptr;
    SideButtonArea *_sideButtons = nullptr;
    PaymentPanel *_paymentPanel = nullptr;
    QWidget *_progressLayer = nullptr;
    QPointer<ModalOverlay> _couponPopup;
    QPointer<ModalOverlay> _downloadDialog;
    QPointer<OrderDialog> _orderDialog;
};
