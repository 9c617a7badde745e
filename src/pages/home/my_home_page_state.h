#pragma once

#include "core/orders/order_query_service.h"
#include "core/settings.h"
#include "core/shop/shop_client.h"
#include "core/state/local_state_files.h"
#include "pages/home/home_timing.h"
#include "pages/home/home_view.h"
#include "pages/text_field_controller.h"

#include <QEasingCurve>
#include <QPointF>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

class Platform;
class QVariantAnimation;

// Everything the main window does, without a single widget: the purchase, delivery and
// order-lookup flow lives on this one object. Each change that affects the screen ends in changed(),
// after which the widgets redraw from the accessors below.
class MyHomePageState : public QObject
{
    Q_OBJECT
public:
    enum class Phase { Selection, OrderCreation, SimulatedDownload, Verification, Payment, PaySuccess };
    Q_ENUM(Phase)

    struct PhaseFlags
    {
        bool creatingOrder = false;
        bool simDownloading = false;
        bool simDownloaded = false;
        bool paymentVisible = false;
        bool paySuccess = false;
    };
    static Phase phaseOf(const PhaseFlags &flags);

    // True service notes shown by the payment panel's ticker, one at a time.
    static const QStringList &tickerNotes();

    // The retention coupon ("1") applies only to versions priced above this.
    static constexpr double kCouponThreshold = 10.0;
    // "1" or "" for an order of `selectedId`; logs why a claimed coupon is not used.
    static QString couponFor(bool couponUsed, const QList<QJsonObject> &versions, const QString &selectedId);

    MyHomePageState(HomeView &view, Platform &platform, const Settings &settings, HomeTiming timing = {},
                    QObject *parent = nullptr);
    ~MyHomePageState() override;

    void initState();
    void dispose();

    // Called by the window instead of closing while close interception is on.
    void onWindowClose();

    // What the user does.
    void selectVersion(const QString &name);
    void _activate();
    // "返回重选": leave the payment panel for the version choice.
    void _returnToSelection();
    // "微信支付" and the QR placeholder: the same order again, without the coupon.
    void recreateOrder();

    // The pay-success view.
    static inline const QString kPaymentTaskId = QStringLiteral("payment_download");
    enum class DownloadButton { Pause, Resume, Completed, Start };
    DownloadButton downloadButton() const;
    void pressDownloadButton();
    QCoro::Task<std::optional<QString>> _selectDownloadPath();
    void openDownloadFolder();
    void openTutorial();
    QCoro::Task<> _handleReturnToMain();

    Phase phase() const;
    // The dimmed, input-blocking layer with the progress card.
    bool showsProgressLayer() const;

    const QList<QJsonObject> &versions() const { return _versions; }
    const std::optional<QString> &selectedVersion() const { return _selectedVersion; }
    const QString &selectedVersionId() const { return _selectedVersionId; }
    TextFieldController &phoneController() { return _phoneController; }
    const QString &deviceId() const { return _deviceId; }
    bool isActivateEnabled() const { return _isActivateEnabled; }
    const QString &softPrice() const { return _softPrice; }
    const QString &couponSoftPrice() const { return _couponSoftPrice; }
    const QString &payUrl() const { return _payUrl; }
    const QString &orderId() const { return _orderId; }
    const QString &videoUrl() const { return _videoUrl; }
    const QString &downloadUrl() const { return _downloadUrl; }
    bool isPolling() const { return _pollingTimer != nullptr; }
    bool isDownloading() const { return _isDownloading; }
    bool isPaused() const { return _isPaused; }
    double downloadProgress() const { return _downloadProgress; }
    qint64 downloadedBytes() const { return _downloadedBytes; }
    qint64 totalBytes() const { return _totalBytes; }
    double downloadSpeed() const { return _downloadSpeed; }
    const QString &downloadPath() const { return _downloadPath; }
    const std::optional<QString> &savedDownloadDir() const { return _savedDownloadDir; }
    bool isCouponUsed() const { return _isCouponUsed; }
    bool canShowCoupon() const { return _canShowCoupon; }
    int tickerIndex() const { return _tickerIndex; }
    QString tickerText() const { return tickerNotes().at(_tickerIndex); }
    qreal progressValue() const;
    qreal blinkOpacity() const;
    bool isDisposed() const { return _disposed; }

    // Where each remembered fact lives; a failure when the Documents folder cannot be found.
    Fallible<QString> _getSavedPhoneFilePath() const;
    Fallible<QString> _getCouponStatusFilePath() const;
    Fallible<QString> _getCouponUsedFilePath() const;

    void _savePhone(const QString &phone);
    void _saveCouponShownStatus();
    void _saveCouponUsedStatus();

signals:
    void changed();
    // The order is paid: the pay-success view is up and delivery begins.
    void paySuccessEntered();
    // The side buttons' frames pulse on every step; kept apart from changed() so that only they repaint.
    void blinkChanged(qreal opacity);

private:
    friend class MyHomePageStateTestAccess;

    void _init();
    void _resetProgress();
    void _forwardProgress();
    void _advanceTicker();

    void _loadSavedPhone();
    void _loadCouponShownStatus();

    void _initDeviceId();
    std::optional<QString> _getMacAddressNative();

    QCoro::Task<> _fetchData(int retryCount = 0);
    void _showNetworkErrorDialog(const QString &message);
    void _checkPurchasedVersion(int polls = 0);
    QCoro::Task<> _selectPurchasedVersion();

    QCoro::Task<> _fetchCreateOrder(QString coupon);
    void _failOrderCreation();
    void _decideAfterOrder(const QJsonObject &data);
    void _updatePaymentInfo(const QJsonObject &data);

    void _startPolling();
    void _stopPolling();
    QCoro::Task<> _pollPaymentStatus(quint64 generation);
    QCoro::Task<QString> _checkPaymentStatus();
    QCoro::Task<> _bindPhoneToOrder(QString phone);
    void _enterPaySuccessState();

    QCoro::Task<> _deliverAfterPayment();
    void _loadSavedDownloadDir();
    void _saveDownloadDir(const QString &folder);
    QCoro::Task<QString> _defaultDownloadFolder();
    QCoro::Task<> _autoSetDownloadPath();
    QCoro::Task<QString> _getFileExtension(QString url);
    QCoro::Task<bool> _isFileDownloaded();
    QCoro::Task<> _startDownload();
    void _pauseDownload();
    void _resumeDownload();
    void _resetAllStates();
    void _showDownloadCompletedDialog();
    void _showDownloadErrorDialog(const QString &message);
    QCoro::Task<> _deleteAndRedownload();
    QCoro::Task<> _closeWindow();

    HomeView &_view;
    Platform &_platform;
    Settings _settings;
    HomeTiming _timing;
    LocalStateFiles _files;
    QNetworkAccessManager _network;
    ShopClient _shop;
    OrderQueryService _orders;
    // Bumped whenever polling starts or stops, so that answers to queries of an earlier round are ignored.
    quint64 _pollGeneration = 0;
    bool _initialised = false;
    bool _disposed = false;

    QList<QJsonObject> _versions;
    std::optional<QString> _selectedVersion;
    QString _selectedVersionId;
    TextFieldController _phoneController;
    QString _deviceId;
    bool _isCreatingOrder = false;
    bool _isActivateEnabled = true;
    bool _isPaymentVisible = false;
    bool _isPaySuccess = false;
    QString _videoUrl;
    QString _downloadUrl;
    QString _orderId;
    QString _softPrice = QStringLiteral("27.00");
    QString _couponSoftPrice = QStringLiteral("27.00");
    QString _payUrl;
    QPointer<QTimer> _pollingTimer;
    bool _isCouponUsed = false;
    bool _canShowCoupon = true;
    // Kept so the phase table stays whole; the purchase path never sets them, as nothing is simulated.
    bool _isSimDownloading = false;
    bool _isSimDownloaded = false;
    int _tickerIndex = 0;
    QPointer<QTimer> _tickerTimer;
    bool _isOpeningChat = false;
    bool _isDownloading = false;
    bool _isPaused = false;
    double _downloadProgress = 0;
    qint64 _downloadedBytes = 0;
    qint64 _totalBytes = 0;
    double _downloadSpeed = 0;   // MB/s
    QString _downloadPath;
    std::optional<QString> _defaultFolder;
    bool _isAutoSettingPath = false;
    std::optional<QString> _savedDownloadDir;
    DownloadService _downloads;
    QPointer<QVariantAnimation> _progressController;
    QPointer<QVariantAnimation> _blinkController;
    QEasingCurve _blinkAnimation;
};
