// "立即激活": check what the user entered, decide the coupon, and create the order.
#include "pages/home/my_home_page_state.h"

#include "core/json_text.h"
#include "pages/home/phone_number_formatter.h"

#include <QDebug>

// Turns a press of the activate button into a create-order request. The selection and the phone
// number are checked in turn; the first that fails shows a toast and returns before anything is
// changed or saved. The coupon is then worked out from the arguments passed in, and the resulting
// "1" or empty string goes straight to _fetchCreateOrder.
QString MyHomePageState::couponFor(bool couponUsed, const QList<QJsonObject> &versions, const QString &selectedId)
{
    if (!couponUsed)
        return QString();
    const auto entry = std::find_if(versions.begin(), versions.end(), [&](const QJsonObject &version) {
        return json_text::of(version.value(QStringLiteral("id"))) == selectedId;
    });
    // A selection the catalogue no longer lists still gets the coupon it was promised.
    if (entry == versions.end())
        return QStringLiteral("1");

    double price = 0;
    // The first field that is present and not null decides, even when it holds 0. With price null
    // and softPrice 12 the result is 12, above 10, so the coupon applies; exactly 10, or no field
    // at all, gives none.
    for (const char *key : {"price", "softPrice", "couponSoftPrice"}) {
        const QJsonValue value = entry->value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) {
            price = json_text::toNumber(value);
            break;
        }
    }
    if (price > kCouponThreshold)
        return QStringLiteral("1");
    qDebug().noquote() << QStringLiteral("软件价格(%1)低于优惠券金额(%2)，不使用优惠券")
                              .arg(json_text::decimal(price), json_text::decimal(kCouponThreshold));
    return QString();
}

void MyHomePageState::_activate()
{
    if (!_isActivateEnabled)
        return;
    if (!_selectedVersion || _selectedVersion->isEmpty()) {
        _view.toast(QStringLiteral("请先选择版本"));
        return;
    }
    const QString phone = _phoneController.text().trimmed();
    if (phone.isEmpty()) {
        _view.toast(QStringLiteral("请输入手机号"));
        return;
    }
    if (phone.size() != PhoneNumberFormatter::kMaxLength || !validatePhoneNumber(phone)) {
        _view.toast(QStringLiteral("手机号格式有误"));
        return;
    }
    // The flags change before the request starts, so a second press stops at the guard at the top.
    _isCreatingOrder = true;
    _isActivateEnabled = false;
    emit changed();
    _savePhone(phone);
    _resetProgress();
    _fetchCreateOrder(couponFor(_isCouponUsed, _versions, _selectedVersionId));
}
