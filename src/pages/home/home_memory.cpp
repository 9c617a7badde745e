/*
 * Reads and writes the page's small remembered values as text files. The phone number and the
 * coupon flags go through LocalStateFiles, while the offer's opening time is handled here with
 * QFile and QSaveFile in a folder that the locator names. Nothing is kept in memory, so each load
 * reflects what is on disk at that moment. Failures end in logFailure, and the caller sees a
 * missing value or a flag left false.
 */
#include "pages/home/home_memory.h"
#include "core/log.h"

#include "core/state/local_state_files.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

const auto kTrue = QStringLiteral("true");
const auto kCouponOffer = QStringLiteral("coupon_offer.txt");
// Digits of a qint64; anything longer was not written by us.
constexpr qint64 kMaxStampLength = 19;

// The labels are plain char literals holding Chinese text, hence the decoding from UTF-8.
void logFailure(const char *what, const QString &error)
{
    qCDebug(lcShop).noquote() << QString::fromUtf8(what) + error;
}

} // namespace

HomeMemory::HomeMemory(const LocalStateFiles &files, FolderLocator appDataFolder)
    : _files(files), _appDataFolder(std::move(appDataFolder))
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

// The locator is asked on each call, and the folder is not created here; only saving does that.
Fallible<QString> HomeMemory::couponOfferPath() const
{
    const Fallible<QString> folder = _appDataFolder();
    if (!folder.ok())
        return folder;
    return Fallible<QString>::success(QDir::toNativeSeparators(QDir(folder.value()).filePath(kCouponOffer)));
}

std::optional<qint64> HomeMemory::loadCouponOfferOpened() const
{
    const Fallible<QString> path = couponOfferPath();
    if (!path.ok()) {
        logFailure("读取优惠券开始时间失败: ", path.error());
        return std::nullopt;
    }
    QFile file(path.value());
    // No file is the normal state before an offer has opened, so it is not logged.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        logFailure("读取优惠券开始时间失败: ", file.errorString());
        return std::nullopt;
    }
    // One byte more than allowed is requested: a longer file then yields 20 bytes and is refused,
    // without being read whole.
    const QByteArray text = file.read(kMaxStampLength + 1);
    // Digits only, because toLongLong alone would also accept a sign or surrounding spaces.
    // "1700000000000" passes; "1700000000000" followed by a line break does not.
    bool ok = text.size() <= kMaxStampLength && !text.isEmpty()
              && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The conversion can still clear ok: 9999999999999999999 has 19 digits but exceeds the largest
    // qint64, 9223372036854775807.
    const qint64 openedAt = ok ? text.toLongLong(&ok) : 0;
    if (!ok) {
        // Edited by hand or cut short: the offer starts afresh with the next popup.
        logFailure("读取优惠券开始时间失败: ", QStringLiteral("%1 does not hold a time").arg(path.value()));
        return std::nullopt;
    }
    return openedAt;
}

void HomeMemory::saveCouponOfferOpened(qint64 openedAt) const
{
    const Fallible<QString> folder = _appDataFolder();
    if (!folder.ok()) {
        logFailure("保存优惠券开始时间失败: ", folder.error());
        return;
    }
    if (!QDir().mkpath(folder.value())) {
        logFailure("保存优惠券开始时间失败: ",
                   QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder.value())));
        return;
    }
    QSaveFile file(QDir(folder.value()).filePath(kCouponOffer));
    const QByteArray text = QByteArray::number(openedAt);
    // The checks stop at the first failure. Without a successful commit() the temporary file is
    // dropped and the previous stamp stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        logFailure("保存优惠券开始时间失败: ", file.errorString());
}

std::optional<QString> HomeMemory::loadSavedPhone() const
{
    const auto saved = _files.read(LocalStateFiles::kSavedPhone);
    if (!saved.ok()) {
        logFailure("读取保存的手机号失败: ", saved.error());
        return std::nullopt;
    }
    // An absent entry becomes an empty string here, so it shares the check for a blank one.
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
    // Both flags start false, which is also the answer when the first read fails.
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
        // The flag already read from the first file is kept.
        return flags;
    }
    flags.used = used.value() == kTrue;
    return flags;
}

// Only "true" is ever written, so nothing in this class can clear a flag once it is saved.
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
