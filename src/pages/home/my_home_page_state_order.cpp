// Creating an order on the shop server, and what its reply leads to.
#include "pages/home/my_home_page_state.h"

#include "core/json_text.h"

#include <QDebug>
#include <QTimer>

// Sends the buyer's phone, version, coupon and device identifier to the shop and turns the reply
// into page state. Transport errors, a status other than 200 and a reply without a data object all
// end in _failOrderCreation. A usable reply is held for orderDecisionDelay, then _decideAfterOrder
// either enters the paid state or fills the payment panel and starts polling. _isCreatingOrder
// bars recreateOrder until one of these ends clears it.
QCoro::Task<> MyHomePageState::_fetchCreateOrder(QString coupon)
{
    // The page may be destroyed while the request is pending, so members are touched again only
    // after this pointer and _disposed are checked.
    QPointer self(this);
    // A named request: GCC 12 destroys a braced temporary inside a co_await expression twice.
    CreateOrderRequest request{_phoneController.text().trimmed(), _selectedVersionId, coupon, _deviceId};
    const ShopReply reply = co_await _shop.createOrder(std::move(request));
    if (!self || _disposed)
        co_return;

    if (reply.failure != ShopReply::Failure::None) {
        qDebug().noquote() << QStringLiteral("Error fetching data: ") + reply.errorText;
        _failOrderCreation();
        co_return;
    }
    if (reply.status != 200) {
        qDebug().noquote() << QStringLiteral("Error: %1").arg(reply.status);
        _failOrderCreation();
        co_return;
    }
    const Fallible<QJsonObject> body = reply.json();
    // An order reply without its data cannot be paid for; showing a panel without a code would be worse.
    if (!body.ok() || !body.value().value(QStringLiteral("data")).isObject()) {
        qDebug().noquote() << QStringLiteral("Error fetching data: ")
                                  + (body.ok() ? QStringLiteral("the order reply carries no data") : body.error());
        _failOrderCreation();
        co_return;
    }
    const QJsonObject data = body.value().value(QStringLiteral("data")).toObject();
    _videoUrl = json_text::of(data.value(QStringLiteral("video_url")));
    _downloadUrl = json_text::of(data.value(QStringLiteral("download_url")));
    _forwardProgress();
    // With this as context the timer is dropped if the object dies; the reply data is copied into
    // the lambda because this coroutine has ended by then.
    QTimer::singleShot(_timing.orderDecisionDelay, this, [this, data] { _decideAfterOrder(data); });
}

void MyHomePageState::_failOrderCreation()
{
    _isCreatingOrder = false;
    _isActivateEnabled = true;
    emit changed();
    _resetProgress();
    _view.toast(QStringLiteral("网络请求失败，请重试"), HomeView::Toast::Failure);
}

void MyHomePageState::_decideAfterOrder(const QJsonObject &data)
{
    if (_disposed)
        return;
    // Paid only as the number 1; the text "1" is not a payment.
    const QJsonValue payStatus = data.value(QStringLiteral("payStatus"));
    if (payStatus.isDouble() && payStatus.toDouble() == 1) {
        _enterPaySuccessState();
        _resetProgress();
        return;
    }
    // The order id must be stored before polling starts, since each query reads _orderId.
    _updatePaymentInfo(data);
    _startPolling();
}

void MyHomePageState::_updatePaymentInfo(const QJsonObject &data)
{
    _payUrl = json_text::of(data.value(QStringLiteral("payUrl")));
    _softPrice = json_text::of(data.value(QStringLiteral("softPrice")));
    // Negative prices are raised to zero and two decimals are forced: 9.9 becomes "9.90" and -3
    // becomes "0.00".
    _couponSoftPrice = QString::number(std::max(0.0, json_text::toNumber(data.value(QStringLiteral("couponSoftPrice")))),
                                       'f', 2);
    _orderId = json_text::of(data.value(QStringLiteral("orderId")));
    _isCreatingOrder = false;
    _isActivateEnabled = true;
    _isPaymentVisible = true;
    emit changed();
    _resetProgress();
}

void MyHomePageState::recreateOrder()
{
    if (_isCreatingOrder)
        return;
    _isCreatingOrder = true;
    emit changed();
    _fetchCreateOrder(QString());
}
