#include "pages/home/home_memory.h"
#include "core/log.h"

#include "core/state/local_state_files.h"

#include <QDebug>

namespace {

const auto kTrue = QStringLiteral("true");

void logFailure(const char *what, const QString &error)
{
    qCDebug(lcShop).noquote() << QString::fromUtf8(what) + error;
}

} // namespace

HomeMemory::HomeMemory(const LocalStateFiles &files) : _files(files)
{
}

Fallible<QString> HomeMemory::savedPhonePath() const
{
    return _files.pathOf(LocalStateFiles::kSavedPhone);
}

Fallible<QString> HomeMemory::couponShownPath() const
{
    return _files.pathOf(LocalStateFiles::kCouponShown);
}

Fallible<QString> HomeMemory::couponUsedPath() const
{
    return _files.pathOf(LocalStateFiles::kCouponUsed);
}

std::optional<QString> HomeMemory::loadSavedPhone() const
{
    const auto saved = _files.read(LocalStateFiles::kSavedPhone);
    if (!saved.ok()) {
        logFailure("读取保存的手机号失败: ", saved.error());
        return std::nullopt;
    }
    const QString phone = saved.value().value_or(QString()).trimmed();
    if (phone.isEmpty())
        return std::nullopt;
    return phone;
}

void HomeMemory::savePhone(const QString &phone) const
{
    const auto written = _files.write(LocalStateFiles::kSavedPhone, phone.trimmed());
    if (!written.ok())
        logFailure("保存手机号失败: ", written.error());
}

HomeMemory::CouponFlags HomeMemory::loadCouponFlags() const
{
    CouponFlags flags;
    const auto shown = _files.read(LocalStateFiles::kCouponShown);
    if (!shown.ok()) {
        logFailure("读取优惠码状态失败: ", shown.error());
        return flags;
    }
    // Exactly "true": a trailing line break or another spelling was not written by us.
    flags.shown = shown.value() == kTrue;
    const auto used = _files.read(LocalStateFiles::kCouponUsed);
    if (!used.ok()) {
        logFailure("读取优惠码状态失败: ", used.error());
        return flags;
    }
    flags.used = used.value() == kTrue;
    return flags;
}

void HomeMemory::saveCouponShown() const
{
    const auto written = _files.write(LocalStateFiles::kCouponShown, kTrue);
    if (!written.ok())
        logFailure("保存优惠码状态失败: ", written.error());
}

void HomeMemory::saveCouponUsed() const
{
    const auto written = _files.write(LocalStateFiles::kCouponUsed, kTrue);
    if (!written.ok())
        logFailure("保存优惠券使用状态失败: ", written.error());
}
