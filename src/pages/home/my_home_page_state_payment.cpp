// The payment panel's side: polling the order until it is paid, and leaving the panel.
#include "pages/home/my_home_page_state.h"

#include "pages/home/phone_number_formatter.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

// Follows an unpaid order with a repeating timer whose ticks each ask the shop for the payment
// state. _pollGeneration ties every query to its round: starting or stopping moves the number on,
// so answers still under way from an earlier round are ignored. A paid answer stops the round,
// binds a valid phone to the order and enters the paid state, which hands over to delivery.
void MyHomePageState::_startPolling()
{
    _stopPolling();
    _pollingTimer = new QTimer(this);
    _pollingTimer->setInterval(_timing.paymentPollPeriod);
    // Read after _stopPolling has raised it: if it was 4, this round's ticks carry 5, and the next
    // stop makes it 6, which outdates them.
    const quint64 generation = _pollGeneration;
    // Ticks are not serialised: a slow answer does not hold back the next query.
    connect(_pollingTimer, &QTimer::timeout, this, [this, generation] { _pollPaymentStatus(generation); });
    _pollingTimer->start();
}

void MyHomePageState::_stopPolling()
{
    // Raised even when no timer exists, because stopping the timer does not recall queries already
    // sent.
    ++_pollGeneration;
    if (_pollingTimer) {
        _pollingTimer->stop();
        // Possibly inside one of its own ticks: let it go once that has returned.
        _pollingTimer->deleteLater();
        _pollingTimer = nullptr;
    }
}

QCoro::Task<> MyHomePageState::_pollPaymentStatus(quint64 generation)
{
    QPointer self(this);
    const QString text = co_await _checkPaymentStatus();
    // An answer to a query of an earlier round (or after the order was found paid) changes nothing.
    if (!self || _disposed || generation != _pollGeneration)
        co_return;

    QJsonParseError parseError;
    const QJsonDocument decoded = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Failed queries land here too, since _checkPaymentStatus returns them as plain message
        // text that is not JSON. The timer keeps running, so the next tick tries again.
        qDebug().noquote() << QStringLiteral("轮询支付状态出错: %1 (%2)").arg(parseError.errorString(), text);
        co_return;
    }
    qDebug().noquote() << QString::fromUtf8(decoded.toJson(QJsonDocument::Compact));
    const QJsonValue data = decoded.object().value(QStringLiteral("data"));
    const QJsonValue payStatus = data.toObject().value(QStringLiteral("payStatus"));
    if (!data.isObject() || !payStatus.isDouble() || payStatus.toDouble() != 1)
        co_return;

    // Overlapping queries may both report the payment; raising the generation here lets only the
    // first one act.
    _stopPolling();
    const QString phone = _phoneController.text().trimmed();
    if (phone.size() == PhoneNumberFormatter::kMaxLength && validatePhoneNumber(phone))
        _bindPhoneToOrder(phone);
    _enterPaySuccessState();
}

QCoro::Task<QString> MyHomePageState::_checkPaymentStatus()
{
    const ShopReply reply = co_await _shop.queryPayment(_orderId);
    switch (reply.failure) {
    case ShopReply::Failure::None:
        co_return reply.status == 200 ? reply.text : QStringLiteral("请求失败: %1").arg(reply.status);
    case ShopReply::Failure::Timeout:
        co_return QStringLiteral("请求超时: ") + reply.errorText;
    case ShopReply::Failure::Socket:
        co_return QStringLiteral("网络连接失败: ") + reply.errorText;
    case ShopReply::Failure::Client:
        break;
    }
    co_return QStringLiteral("发生错误: ") + reply.errorText;
}

QCoro::Task<> MyHomePageState::_bindPhoneToOrder(QString phone)
{
    const ShopReply reply = co_await _shop.bindPhone(_orderId, phone);
    if (reply.failure != ShopReply::Failure::None)
        qDebug().noquote() << QStringLiteral("绑定手机号出错: ") + reply.errorText;
    else if (reply.status == 200)
        qDebug().noquote() << QStringLiteral("手机号绑定成功");
    else
        qDebug().noquote() << QStringLiteral("手机号绑定失败: %1").arg(reply.status);
}

void MyHomePageState::_returnToSelection()
{
    // Also outdates a query still under way, so a late paid answer cannot pull the buyer out of
    // the selection.
    _stopPolling();
    _resetProgress();
    _isPaymentVisible = false;
    _isActivateEnabled = true;
    emit changed();
}

void MyHomePageState::_enterPaySuccessState()
{
    // Needed here as well, since _decideAfterOrder can arrive while a previous order's polling is
    // still running.
    _stopPolling();
    _isCreatingOrder = false;
    _isActivateEnabled = true;
    _isPaymentVisible = false;
    _isPaySuccess = true;
    emit changed();
    emit paySuccessEntered();
    _deliverAfterPayment();
}
