#pragma once

#include "core/net/request_scope.h"
#include "core/orders/order_query_service.h"
#include "core/settings.h"
#include "core/shop/shop_client.h"
#include "core/state/local_state_files.h"
#include "pages/home/catalogue.h"
#include "pages/home/coupon_offer.h"
#include "pages/home/chat_launcher.h"
#include "pages/home/delivery.h"
#include "pages/home/download_location.h"
#include "pages/home/home_memory.h"
#include "pages/home/home_timing.h"
#include "pages/home/home_view.h"
#include "pages/home/order_lookup.h"
#include "pages/home/order_session.h"
#include "pages/text_field_controller.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class Platform;
struct CloseFacts;

// The main window without a single widget. It holds one phase and hands each flow to the object
// that owns it: the catalogue, one OrderSession per order, one Delivery per paid order. A phase
// change ends in changed(), after which the widgets redraw from the accessors below; the flows'
// own figures (download progress, the ticker) have signals of their own.
class MyHomePageState : public QObject
{
    Q_OBJECT
public:
    enum class Phase {
        Selection,       // version, phone number and "立即激活"
        OrderCreation,   // the dimmed layer with "正在创建订单..." while the shop makes the order
        Payment,         // the payment panel of the order on screen
        PaySuccess,      // "付款成功" with the installer's download
    };
    Q_ENUM(Phase)

    // How the wait for the payment of the order on screen is going.
    enum class PaymentWait {
        Waiting,       // the shop answers; nothing to say beyond the usual line
        Unreachable,   // several checks in a row got no answer; checking goes on
        OrderGone,     // the shop does not know the order: its code leads nowhere, "微信支付" makes a new one
    };
    Q_ENUM(PaymentWait)

    // True service notes shown by the payment panel's ticker, one at a time.
    static const QStringList &tickerNotes();

    // The retention coupon ("1") applies only to versions priced above this.
    static constexpr double kCouponThreshold = 10.0;
    // "1" or "" for an order of `selectedId`; logs why a claimed coupon is not used.
    static QString couponFor(bool couponUsed, const QList<SoftwareVersion> &versions, const QString &selectedId);

    MyHomePageState(HomeView &view, Platform &platform, const Settings &settings, HomeTiming timing = {},
                    QObject *parent = nullptr);
    ~MyHomePageState() override;

    void initState();
    void dispose();

    // Called by the window instead of closing while close interception is on.
    void onWindowClose();

    // What the user does.
    void selectVersion(const QString &name);
    // "立即激活".
    void activate();
    // "返回重选": from the payment panel back to the version choice.
    void returnToSelection();
    // "微信支付" and the QR placeholder: the same order again, with the same coupon.
    void recreateOrder();
    // "返回主页": from the pay-success view back to the start, asking first while a download runs.
    QCoro::Task<> returnToMain();
    // "联系客服": the running chat window to the front, or a new one with this page's facts.
    void openChatOverlay();
    bool isOpeningChat() const { return _chatLauncher.isOpeningChat(); }

    Phase phase() const { return _phase; }
    // The dimmed, input-blocking layer with the progress card.
    bool showsProgressLayer() const { return _phase == Phase::OrderCreation; }
    bool isCreatingOrder() const;
    bool isActivateEnabled() const { return _phase == Phase::Selection; }

    Catalogue &catalogue() { return _catalogue; }
    const QList<SoftwareVersion> &versions() const { return _catalogue.versions(); }
    const std::optional<QString> &selectedVersion() const { return _catalogue.selectedVersion(); }
    const QString &selectedVersionId() const { return _catalogue.selectedVersionId(); }
    TextFieldController &phoneController() { return _phoneController; }
    const QString &deviceId() const { return _deviceId; }
    bool isCouponUsed() const { return _isCouponUsed; }
    bool canShowCoupon() const { return _canShowCoupon; }
    // An order of this run reached pay-success, or the start-up check found a version this computer
    // bought: the retention coupon is for leaving before buying, so it is not offered any more.
    bool hasBought() const { return _paidThisRun || _catalogue.foundPurchasedVersion(); }
    // The coupon's one offer, with its deadline, picked up from an earlier run at start.
    CouponOffer &couponOffer() { return _couponOffer; }
    // The ticket's amount for the selected version, probed afresh for each popup; the probe belongs to
    // `owner` (the popup), whose deletion ends it. Never fails: "10" when the shop gives no figure.
    QCoro::Task<QString> fetchCouponAmount(QObject *owner);

    // The order whose payment panel is shown (the one being replaced, while a new one is created).
    const OrderSession *orderOnScreen() const;
    QString softPrice() const;
    QString couponSoftPrice() const;
    QString payUrl() const;
    QString orderId() const;
    QString orderVersionName() const;
    bool isPolling() const;
    PaymentWait paymentWait() const;
    // The line under the payment panel's code.
    QString paymentNote() const;

    // Only in the pay-success phase.
    Delivery *delivery() const { return _delivery.get(); }
    // "我的订单" and its downloads; gone once the page is disposed.
    OrderLookup *orderLookup() const { return _orderLookup.get(); }

    int tickerIndex() const { return _tickerIndex; }
    QString tickerText() const { return tickerNotes().at(_tickerIndex); }

    // Where each remembered fact lives; a failure when the Documents folder cannot be found.
    Fallible<QString> _getSavedPhoneFilePath() const { return _memory.savedPhonePath(); }
    Fallible<QString> _getCouponStatusFilePath() const { return _memory.couponShownPath(); }
    Fallible<QString> _getCouponUsedFilePath() const { return _memory.couponUsedPath(); }

    void _savePhone(const QString &phone) { _memory.savePhone(phone); }
    void _saveCouponShownStatus() { _memory.saveCouponShown(); }
    void _saveCouponUsedStatus() { _memory.saveCouponUsed(); }

signals:
    void changed();
    void tickerChanged();
    // The order is paid: the pay-success view is up and delivery begins.
    void paySuccessEntered();

private:
    friend class MyHomePageStateTestAccess;

    void _init();
    void _advanceTicker();
    void _loadSavedPhone();
    void _loadCouponShownStatus();
    void _resumeCouponOffer();
    void _initDeviceId();

    OrderSession *_startOrder(OrderRequest request);
    void _onCreationFailed(OrderSession *session);
    void _onAwaitingPayment(OrderSession *session);
    void _onPaid(OrderSession *session);
    // Deletes every order, with all its requests and timers.
    void _endOrders();
    // Takes an order off the screen: it goes on watching when its code was shown, else it is deleted.
    void _retire(OrderSession *session);
    void _enterPhase(Phase phase);
    void _enterPaySuccessState(const OrderDetails &order);
    void _resetAllStates();
    QCoro::Task<> _closeWindow();
    CloseFacts _closeFacts() const;
    void _openCouponPopup(bool inPayment);
    void _claimCoupon(bool inPayment);
    void _recreateOrder(std::optional<QString> coupon);

    HomeView &_view;
    Platform &_platform;
    Settings _settings;
    HomeTiming _timing;
    LocalStateFiles _files;
    HomeMemory _memory;
    ShopClient _shop;
    OrderQueryService _orders;
    bool _initialised = false;
    bool _disposed = false;

    Phase _phase = Phase::Selection;
    Catalogue _catalogue;
    TextFieldController _phoneController;
    QString _deviceId;
    bool _isCouponUsed = false;
    bool _canShowCoupon = true;
    bool _paidThisRun = false;
    CouponOffer _couponOffer;
    // The order on screen or being created; while it is a re-creation, the one it replaces keeps the panel.
    QPointer<OrderSession> _order;
    QPointer<OrderSession> _replaced;
    DownloadLocation _location;
    std::unique_ptr<Delivery> _delivery;
    std::unique_ptr<OrderLookup> _orderLookup;
    int _tickerIndex = 0;
    QTimer _tickerTimer;
    ChatLauncher _chatLauncher;
    // Last, so that it goes first: replies it aborts resume their flows while everything they touch is here.
    RequestScope _requests;
};
