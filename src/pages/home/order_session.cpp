#include "pages/home/order_session.h"
#include "core/log.h"

#include "core/json_text.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {

// Paid only as the number 1: the text "1" is not a payment.
bool isPaid(const QJsonValue &payStatus)
{
    return payStatus.isDouble() && payStatus.toDouble() == 1;
}

// The shop's word for an order number it does not have (the development server sends it as a 200, as
// the pollers only read the data): {"code":404,"msg":"订单不存在","data":null}.
bool namesUnknownOrder(const QJsonObject &body)
{
    const QJsonValue code = body.value(QLatin1String("code"));
    return code.isDouble() && code.toDouble() == 404 && !body.value(QLatin1String("data")).isObject();
}

OrderDetails detailsOf(const QJsonObject &data)
{
    OrderDetails details;
    details.orderId = json_text::of(data.value(QLatin1String("orderId")));
    details.payUrl = json_text::of(data.value(QLatin1String("payUrl")));
    details.softPrice = json_text::of(data.value(QLatin1String("softPrice")));
    details.couponSoftPrice =
        QString::number(std::max(0.0, json_text::toNumber(data.value(QLatin1String("couponSoftPrice")))), 'f', 2);
    details.videoUrl = json_text::of(data.value(QLatin1String("video_url")));
    details.downloadUrl = json_text::of(data.value(QLatin1String("download_url")));
    details.downloadSha256 = json_text::of(data.value(QLatin1String("download_sha256"))).trimmed();
    return details;
}

} // namespace

OrderSession::OrderSession(const QString &shopBaseUrl, OrderRequest request, OrderTiming timing, QObject *parent)
    : QObject(parent), _shop(_requests, shopBaseUrl, timing.shop), _request(std::move(request)), _timing(timing)
{
    _decisionTimer.setSingleShot(true);
    connect(&_decisionTimer, &QTimer::timeout, this, &OrderSession::_decide);
    _watchEnd.setSingleShot(true);
    // Ticks are not serialised: a slow answer does not hold back the next query.
    connect(&_pollTimer, &QTimer::timeout, this, [this] { _checkOnce(); });
    // Nobody pays a code a quarter of an hour after it left the screen; the session has nothing left to do.
    connect(&_watchEnd, &QTimer::timeout, this, [this] {
        _pollTimer.stop();
        _stage = Stage::Left;
        deleteLater();
    });
}

OrderSession::~OrderSession()
{
    _closing = true;
    _stopRequests();
}

void OrderSession::start()
{
    _create();
}

void OrderSession::_stopRequests()
{
    _decisionTimer.stop();
    _pollTimer.stop();
    // Aborting finishes each reply, which resumes its waiting coroutine; that one then finds the stage
    // moved on (or the session closing) and changes nothing.
    _requests.abortAll();
}

QCoro::Task<> OrderSession::_create()
{
    QPointer self(this);
    // A named request: GCC 12 destroys a braced temporary inside a co_await expression twice.
    CreateOrderRequest request{_request.phone, _request.softwareId, _request.coupon, _request.deviceId};
    const ShopReply reply = co_await _shop.createOrder(std::move(request));
    if (!self || _gone() || _stage != Stage::Creating)
        co_return;

    QString error;
    if (reply.failure != ShopReply::Failure::None) {
        error = QStringLiteral("Error fetching data: ") + reply.errorText;
    } else if (reply.status != 200) {
        error = QStringLiteral("Error: %1").arg(reply.status);
    } else if (const Fallible<QJsonObject> body = reply.json(); !body.ok()) {
        error = QStringLiteral("Error fetching data: ") + body.error();
    } else if (!body.value().value(QLatin1String("data")).isObject()) {
        // An order without its data cannot be paid for; a panel without a code would be worse.
        error = QStringLiteral("Error fetching data: the order reply carries no data");
    } else {
        const QJsonObject data = body.value().value(QLatin1String("data")).toObject();
        _details = detailsOf(data);
        _details.versionName = _request.versionName;
        _createdPaid = isPaid(data.value(QLatin1String("payStatus")));
        // The payment panel (or an order already paid) follows the reply at once; the timer only lets this
        // coroutine end before anyone reacts to the decision.
        _decisionTimer.start(0);
        co_return;
    }
    qCDebug(lcShop).noquote() << error;
    _stage = Stage::Left;
    emit creationFailed();
}

void OrderSession::_decide()
{
    if (_createdPaid) {
        _paidAtCreation = true;
        _stage = Stage::Finishing;
        emit paid();
        return;
    }
    _stage = Stage::OnScreen;
    _codeShown = !_details.payUrl.isEmpty();
    _pollTimer.start(_timing.pollPeriod);
    emit awaitingPayment();
}

void OrderSession::leaveScreen()
{
    if (_stage == Stage::Finishing || _stage == Stage::Watching)
        return;
    _stage = Stage::Left;
    _stopRequests();
    // A code the shop no longer knows cannot be paid.
    if (!_codeShown || _standing == Standing::Unknown)
        return;
    _stage = Stage::Watching;
    _pollTimer.start(_timing.watchPeriod);
    _watchEnd.start(_timing.watchDuration);
}

void OrderSession::returnToScreen()
{
    if (_stage != Stage::Watching && _stage != Stage::Left)
        return;
    _watchEnd.stop();
    _stage = Stage::OnScreen;
    _codeShown = _codeShown || !_details.payUrl.isEmpty();
    if (_standing != Standing::Unknown)
        _pollTimer.start(_timing.pollPeriod);
}

QCoro::Task<> OrderSession::_checkOnce()
{
    QPointer self(this);
    const Check check = co_await _checkPaymentStatus();
    if (!self || _gone() || (_stage != Stage::OnScreen && _stage != Stage::Watching))
        co_return;

    switch (check) {
    case Check::Unanswered:
        if (++_unansweredInARow >= _timing.unansweredChecks && _standing == Standing::Known)
            _setStanding(Standing::Unreachable);
        co_return;
    case Check::Answered:
        _unansweredInARow = 0;
        // A check sent before the shop said it lost the order does not bring the order back.
        if (_standing == Standing::Unreachable)
            _setStanding(Standing::Known);
        co_return;
    case Check::UnknownOrder:
        _unansweredInARow = 0;
        // Nobody can pay an order the shop no longer has: there is nothing left to wait for. A watched
        // one lets its watch run out without asking again.
        _pollTimer.stop();
        if (_stage == Stage::Watching)
            _stage = Stage::Left;
        _setStanding(Standing::Unknown);
        co_return;
    case Check::Paid:
        break;
    }
    _stage = Stage::Finishing;
    _stopRequests();
    _watchEnd.stop();
    emit paid();
}

void OrderSession::_setStanding(Standing standing)
{
    if (_standing == standing)
        return;
    _standing = standing;
    emit standingChanged();
}

QCoro::Task<OrderSession::Check> OrderSession::_checkPaymentStatus()
{
    const ShopReply reply = co_await _shop.queryPayment(_details.orderId);
    QString unanswered;
    switch (reply.failure) {
    case ShopReply::Failure::None:
        break;
    case ShopReply::Failure::Timeout:
        unanswered = QStringLiteral("请求超时: ") + reply.errorText;
        break;
    case ShopReply::Failure::Socket:
        unanswered = QStringLiteral("网络连接失败: ") + reply.errorText;
        break;
    case ShopReply::Failure::Client:
        unanswered = QStringLiteral("发生错误: ") + reply.errorText;
        break;
    }
    if (!unanswered.isEmpty()) {
        qCDebug(lcShop).noquote() << QStringLiteral("轮询支付状态出错: ") + unanswered;
        co_return Check::Unanswered;
    }

    QJsonParseError parseError;
    const QJsonDocument decoded = QJsonDocument::fromJson(reply.text.toUtf8(), &parseError);
    const bool wellFormed = parseError.error == QJsonParseError::NoError;
    const QJsonObject body = decoded.object();
    if (wellFormed && (reply.status == 200 || reply.status == 404) && namesUnknownOrder(body)) {
        qCDebug(lcShop).noquote() << log_text::capped(QString::fromUtf8(decoded.toJson(QJsonDocument::Compact)));
        co_return Check::UnknownOrder;
    }
    if (reply.status != 200) {
        qCDebug(lcShop).noquote() << QStringLiteral("轮询支付状态出错: 请求失败: %1").arg(reply.status);
        // A server in trouble has said nothing about the order; any other status is the shop's answer,
        // if not a useful one.
        co_return reply.status >= 500 ? Check::Unanswered : Check::Answered;
    }
    if (!wellFormed) {
        qCDebug(lcShop).noquote()
            << QStringLiteral("轮询支付状态出错: %1 (%2)").arg(parseError.errorString(), log_text::capped(reply.text));
        co_return Check::Answered;
    }
    qCDebug(lcShop).noquote() << log_text::capped(QString::fromUtf8(decoded.toJson(QJsonDocument::Compact)));
    const QJsonValue data = body.value(QLatin1String("data"));
    co_return data.isObject() && isPaid(data.toObject().value(QLatin1String("payStatus"))) ? Check::Paid
                                                                                            : Check::Answered;
}

QCoro::Task<> OrderSession::finish(QString phoneToBind)
{
    _stage = Stage::Finishing;
    _stopRequests();
    _watchEnd.stop();
    if (!phoneToBind.isEmpty()) {
        QPointer self(this);
        co_await _bindPhoneToOrder(phoneToBind);
        if (!self || _gone())
            co_return;
    }
    deleteLater();
}

QCoro::Task<> OrderSession::_bindPhoneToOrder(QString phone)
{
    const ShopReply reply = co_await _shop.bindPhone(_details.orderId, phone);
    if (reply.failure != ShopReply::Failure::None)
        qCDebug(lcShop).noquote() << QStringLiteral("绑定手机号出错: ") + reply.errorText;
    else if (reply.status == 200)
        qCDebug(lcShop).noquote() << QStringLiteral("手机号绑定成功");
    else
        qCDebug(lcShop).noquote() << QStringLiteral("手机号绑定失败: %1").arg(reply.status);
}
