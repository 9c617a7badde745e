#include "pages/home/my_home_page_state.h"
#include "core/log.h"

#include "core/json_text.h"
#include "pages/home/coupon_amount.h"
#include "pages/home/device_identity.h"
#include "pages/home/phone_number_formatter.h"
#include "platform/platform.h"

#include <QDebug>
#include <QFileInfo>

namespace {

const auto kListPriceBeforeAnyOrder = QStringLiteral("27.00");

} // namespace

const QStringList &MyHomePageState::tickerNotes()
{
    static const QStringList notes{
        QStringLiteral("付款后将自动下载安装程序"),
        QStringLiteral("手机号码是找回订单的凭证"),
        QStringLiteral("可在「我的订单」再次下载"),
        QStringLiteral("安装问题可联系在线客服"),
    };
    return notes;
}

QString MyHomePageState::couponFor(bool couponUsed, const QList<SoftwareVersion> &versions, const QString &selectedId)
{
    if (!couponUsed)
        return QString();
    const auto entry = std::find_if(versions.begin(), versions.end(),
                                    [&](const SoftwareVersion &version) { return version.id == selectedId; });
    // A selection the catalogue no longer lists still gets the coupon it was promised.
    if (entry == versions.end())
        return QStringLiteral("1");
    if (entry->listPrice() > kCouponThreshold)
        return QStringLiteral("1");
    qCDebug(lcShop).noquote() << QStringLiteral("软件价格(%1)低于优惠券金额(%2)，不使用优惠券")
                              .arg(json_text::decimal(entry->listPrice()), json_text::decimal(kCouponThreshold));
    return QString();
}

MyHomePageState::MyHomePageState(HomeView &view, Platform &platform, const Settings &settings, HomeTiming timing,
                                 QObject *parent)
    : QObject(parent),
      _view(view),
      _platform(platform),
      _settings(settings),
      _timing(std::move(timing)),
      _files([&platform] { return platform.documentsFolder(); }),
      _memory(_files, [&platform] { return platform.appDataFolder(); }),
      _shop(_requests, settings.shopBaseUrl, _timing.order.shop),
      _orders(_shop),
      _catalogue(_shop, _orders, view, [this] { return _deviceId; }, _timing.catalogue),
      _couponOffer(_timing.coupon),
      _location(_files, platform),
      _chatLauncher(platform, _timing.chatLaunchHold)
{
    _tickerTimer.setInterval(_timing.tickerPeriod);
    connect(&_tickerTimer, &QTimer::timeout, this, &MyHomePageState::_advanceTicker);
    connect(&_catalogue, &Catalogue::changed, this, &MyHomePageState::changed);
    // Kept for the next run, so that its popups count down to the same deadline.
    connect(&_couponOffer, &CouponOffer::began, this,
            [this](qint64 openedAt) { _memory.saveCouponOfferOpened(openedAt); });
    _orderLookup = std::make_unique<OrderLookup>(view, settings.shopBaseUrl, _timing.order.shop,
                                                 [this] { return _deviceId; }, _timing.orderLookup);
    _orderLookup->downloads().setPickerStart([this] {
        const QString current = _delivery && !_delivery->downloadPath().isEmpty()
            ? QFileInfo(_delivery->downloadPath()).absolutePath()
            : _location.savedFolder().value_or(QString());
        return _location.pickerStart(current);
    });
}

MyHomePageState::~MyHomePageState()
{
    dispose();
}

void MyHomePageState::initState()
{
    if (_initialised)
        return;
    _initialised = true;
    _view.setCloseHandler([this] { onWindowClose(); });
    _init();
    _catalogue.fetchCatalogue();
    _initDeviceId();
    _location.load();
    _tickerTimer.start();
    _loadCouponShownStatus();
    _resumeCouponOffer();
    _loadSavedPhone();
}

void MyHomePageState::_init()
{
    _view.setPreventClose(true);
    emit changed();
}

void MyHomePageState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _tickerTimer.stop();
    _catalogue.stop();
    _chatLauncher.stop();
    _endOrders();
    _delivery.reset();
    qDeleteAll(findChildren<CouponAmountProbe *>(QString(), Qt::FindDirectChildrenOnly));
    _orderLookup.reset();
    // Requests still on their way end now; the flows waiting for them see the page gone and stop.
    _requests.abortAll();
    if (_initialised)
        _view.setCloseHandler({});
}

void MyHomePageState::_advanceTicker()
{
    _tickerIndex = (_tickerIndex + 1) % int(tickerNotes().size());
    emit tickerChanged();
}

void MyHomePageState::_enterPhase(Phase phase)
{
    _phase = phase;
    emit changed();
}

bool MyHomePageState::isCreatingOrder() const
{
    return _phase == Phase::OrderCreation || (_phase == Phase::Payment && _replaced);
}

void MyHomePageState::selectVersion(const QString &name)
{
    _catalogue.select(name);
}

void MyHomePageState::activate()
{
    if (!isActivateEnabled())
        return;
    if (!selectedVersion() || selectedVersion()->isEmpty()) {
        _view.toast(QStringLiteral("请先选择版本"));
        return;
    }
    const QString phone = _phoneController.text().trimmed();
    if (const QString problem = phoneNumberProblem(phone); !problem.isEmpty()) {
        _view.toast(problem);
        return;
    }
    _savePhone(phone);
    OrderRequest request;
    request.phone = phone;
    request.softwareId = selectedVersionId();
    request.versionName = *selectedVersion();
    request.coupon = couponFor(_isCouponUsed, versions(), selectedVersionId());
    request.deviceId = _deviceId;
    _order = _startOrder(std::move(request));
    _enterPhase(Phase::OrderCreation);
}

void MyHomePageState::recreateOrder()
{
    // The same order again: a buyer who claimed the coupon keeps it, whatever else changed.
    _recreateOrder(std::nullopt);
}

void MyHomePageState::_recreateOrder(std::optional<QString> coupon)
{
    if (_phase != Phase::Payment || _replaced || !_order)
        return;
    OrderRequest request = _order->request();
    request.deviceId = _deviceId;
    if (coupon)
        request.coupon = *coupon;
    _replaced = _order;
    _replaced->leaveScreen();
    _order = _startOrder(std::move(request));
    emit changed();
}

OrderSession *MyHomePageState::_startOrder(OrderRequest request)
{
    auto *session = new OrderSession(_settings.shopBaseUrl, std::move(request), _timing.order, this);
    connect(session, &OrderSession::creationFailed, this, [this, session] { _onCreationFailed(session); });
    connect(session, &OrderSession::awaitingPayment, this, [this, session] { _onAwaitingPayment(session); });
    connect(session, &OrderSession::paid, this, [this, session] { _onPaid(session); });
    connect(session, &OrderSession::standingChanged, this, [this, session] {
        if (session == orderOnScreen())
            emit changed();
    });
    session->start();
    return session;
}

void MyHomePageState::_onCreationFailed(OrderSession *session)
{
    if (session != _order)
        return;
    session->deleteLater();
    if (_replaced) {
        // The order on the panel stays what it was, and is watched as closely as before.
        _order = _replaced;
        _replaced = nullptr;
        _order->returnToScreen();
        emit changed();
    } else {
        _order = nullptr;
        _enterPhase(Phase::Selection);
    }
    _view.toast(QStringLiteral("网络请求失败，请重试"), HomeView::Toast::Failure);
}

void MyHomePageState::_onAwaitingPayment(OrderSession *session)
{
    if (session != _order)
        return;
    _retire(_replaced);
    _replaced = nullptr;
    _enterPhase(Phase::Payment);
}

void MyHomePageState::_onPaid(OrderSession *session)
{
    const OrderDetails details = session->details();
    const bool scanned = !session->paidAtCreation();
    _paidThisRun = true;
    // Only a payment noticed by polling binds the number; an order the shop already knew as paid was not
    // bought through this number.
    QString phone = _phoneController.text().trimmed();
    if (!scanned || phone.size() != PhoneNumberFormatter::kMaxLength || !validatePhoneNumber(phone))
        phone.clear();
    session->finish(phone);
    if (_phase == Phase::PaySuccess) {
        // One delivery at a time, and the buyer is in the middle of one: this purchase is not taken from
        // them but waits in "我的订单" (listed by this device, and by the number just bound).
        _view.toast(QStringLiteral("另一笔订单已付款，可在“我的订单”中下载"), HomeView::Toast::Success);
        return;
    }
    // The orders on screen or on their way give way to the paid one. A code that was shown goes on being
    // watched like any other left earlier: whoever scanned it may still pay it.
    if (_replaced != session)
        _retire(_replaced);
    if (_order != session)
        _retire(_order);
    _order = nullptr;
    _replaced = nullptr;
    _enterPaySuccessState(details);
}

void MyHomePageState::_endOrders()
{
    for (OrderSession *session : findChildren<OrderSession *>(QString(), Qt::FindDirectChildrenOnly))
        delete session;
}

void MyHomePageState::_retire(OrderSession *session)
{
    if (!session)
        return;
    session->leaveScreen();
    if (session->stage() != OrderSession::Stage::Watching)
        delete session;
}

void MyHomePageState::returnToSelection()
{
    if (_phase != Phase::Payment)
        return;
    _retire(_replaced);
    _retire(_order);
    // A watching order is no longer the one on screen.
    _order = nullptr;
    _replaced = nullptr;
    _enterPhase(Phase::Selection);
}

const OrderSession *MyHomePageState::orderOnScreen() const
{
    if (_phase != Phase::Payment)
        return nullptr;
    return _replaced ? _replaced.data() : _order.data();
}

QString MyHomePageState::softPrice() const
{
    const OrderSession *order = orderOnScreen();
    return order ? order->details().softPrice : kListPriceBeforeAnyOrder;
}

QString MyHomePageState::couponSoftPrice() const
{
    const OrderSession *order = orderOnScreen();
    return order ? order->details().couponSoftPrice : kListPriceBeforeAnyOrder;
}

QString MyHomePageState::payUrl() const
{
    const OrderSession *order = orderOnScreen();
    // A code of an order the shop no longer knows is not shown: paying it would pay for nothing.
    if (!order || order->standing() == OrderSession::Standing::Unknown)
        return QString();
    return order->details().payUrl;
}

QString MyHomePageState::orderId() const
{
    const OrderSession *order = orderOnScreen();
    return order ? order->details().orderId : QString();
}

QString MyHomePageState::orderVersionName() const
{
    const OrderSession *order = orderOnScreen();
    return order ? order->details().versionName : QString();
}

bool MyHomePageState::isPolling() const
{
    return _order && _order->isPolling();
}

MyHomePageState::PaymentWait MyHomePageState::paymentWait() const
{
    const OrderSession *order = orderOnScreen();
    switch (order ? order->standing() : OrderSession::Standing::Known) {
    case OrderSession::Standing::Known:
        break;
    case OrderSession::Standing::Unreachable:
        return PaymentWait::Unreachable;
    case OrderSession::Standing::Unknown:
        return PaymentWait::OrderGone;
    }
    return PaymentWait::Waiting;
}

QString MyHomePageState::paymentNote() const
{
    switch (paymentWait()) {
    case PaymentWait::Waiting:
        break;
    case PaymentWait::Unreachable:
        return QStringLiteral("网络连接中断，恢复后将继续确认付款");
    case PaymentWait::OrderGone:
        return QStringLiteral("订单已失效，请点击“微信支付”重新生成二维码");
    }
    return QStringLiteral("付款后将自动下载安装程序");
}

void MyHomePageState::_enterPaySuccessState(const OrderDetails &order)
{
    _delivery = std::make_unique<Delivery>(order, _view, _location, _timing.delivery);
    // A coupon popup still open over the panel of an order just paid has nothing left to offer.
    _view.closeCouponPopup();
    _enterPhase(Phase::PaySuccess);
    emit paySuccessEntered();
    _delivery->begin();
}

QCoro::Task<> MyHomePageState::returnToMain()
{
    if (_phase != Phase::PaySuccess)
        co_return;
    if (_delivery && _delivery->isDownloading() && !_delivery->isPaused()) {
        QPointer self(this);
        const bool leave = co_await _view.confirmLeaveDownload();
        if (!self || _disposed || !leave || _phase != Phase::PaySuccess)
            co_return;
        // Paused, not lost: the partial file is where the next download of this installer goes on.
        _delivery->pause();
    }
    _resetAllStates();
}

void MyHomePageState::_resetAllStates()
{
    _delivery.reset();
    _enterPhase(Phase::Selection);
}

void MyHomePageState::openChatOverlay()
{
    _chatLauncher.open([this] {
        LaunchArguments chat;
        chat.deviceId = _deviceId;
        chat.phone = _phoneController.text().trimmed();
        if (selectedVersion() && !versions().isEmpty())
            chat.softwareName = *selectedVersion();
        chat.orderDomain = _settings.orderDomain();
        return chat;
    });
}

void MyHomePageState::_initDeviceId()
{
    _deviceId = device_identity::resolve(_files, _platform);
    if (!_deviceId.isEmpty())
        emit changed();
}

void MyHomePageState::_loadSavedPhone()
{
    if (const std::optional<QString> phone = _memory.loadSavedPhone()) {
        _phoneController.setText(*phone);
        emit changed();
    }
}
