// The small facts the main window remembers between runs. Each operation handles its own failure:
// one log line, and the page carries on with what it had.
#include "pages/home/my_home_page_state.h"

#include <QDebug>

namespace {

void logFailure(const char *what, const QString &error)
{
    qDebug().noquote() << QString::fromUtf8(what) + error;
}

const auto kTrue = QStringLiteral("true");

} // namespace

Fallible<QString> MyHomePageState::_getSavedPhoneFilePath() const
{
    return _files.pathOf(LocalStateFiles::kSavedPhone);
}

Fallible<QString> MyHomePageState::_getCouponStatusFilePath() const
{
    return _files.pathOf(LocalStateFiles::kCouponShown);
}

Fallible<QString> MyHomePageState::_getCouponUsedFilePath() const
{
    return _files.pathOf(LocalStateFiles::kCouponUsed);
}

void MyHomePageState::_loadSavedPhone()
{
    const auto saved = _files.read(LocalStateFiles::kSavedPhone);
    if (!saved.ok()) {
        logFailure("读取保存的手机号失败: ", saved.error());
        return;
    }
    if (!saved.value())
        return;
    const QString phone = saved.value()->trimmed();
    if (phone.isEmpty())
        return;
    _phoneController.setText(phone);
    emit changed();
}

void MyHomePageState::_savePhone(const QString &phone)
{
    const auto written = _files.write(LocalStateFiles::kSavedPhone, phone.trimmed());
    if (!written.ok())
        logFailure("保存手机号失败: ", written.error());
}

void MyHomePageState::_loadCouponShownStatus()
{
    // One guarded block: when the first file cannot be read, the second is not looked at either.
    const auto shown = _files.read(LocalStateFiles::kCouponShown);
    if (!shown.ok()) {
        logFailure("读取优惠码状态失败: ", shown.error());
        return;
    }
    // Exactly "true": a trailing line break or another spelling was not written by us.
    if (shown.value() == kTrue) {
        _canShowCoupon = false;
        emit changed();
    }
    const auto used = _files.read(LocalStateFiles::kCouponUsed);
    if (!used.ok()) {
        logFailure("读取优惠码状态失败: ", used.error());
        return;
    }
    if (used.value() == kTrue) {
        _isCouponUsed = true;
        emit changed();
    }
}

void MyHomePageState::_saveCouponShownStatus()
{
    const auto written = _files.write(LocalStateFiles::kCouponShown, kTrue);
    if (!written.ok())
        logFailure("保存优惠码状态失败: ", written.error());
}

void MyHomePageState::_saveCouponUsedStatus()
{
    const auto written = _files.write(LocalStateFiles::kCouponUsed, kTrue);
    if (!written.ok())
        logFailure("保存优惠券使用状态失败: ", written.error());
}
