#pragma once

#include "core/fallible.h"

#include <QString>

#include <functional>
#include <optional>

class LocalStateFiles;

// The small facts the main window remembers between runs: the last phone number, whether the
// retention coupon was shown and claimed (in Documents), and when its offer opened (in the program's
// own data folder). Each operation handles its own failure with one log line; the page then carries on
// with what it had.
class HomeMemory
{
public:
    using FolderLocator = std::function<Fallible<QString>()>;

    HomeMemory(const LocalStateFiles &files, FolderLocator appDataFolder);

    Fallible<QString> savedPhonePath() const;
    Fallible<QString> couponShownPath() const;
    Fallible<QString> couponUsedPath() const;
    Fallible<QString> couponOfferPath() const;

    // The saved number, trimmed; nullopt when there is none (or it is blank).
    std::optional<QString> loadSavedPhone() const;
    void savePhone(const QString &phone) const;

    struct CouponFlags
    {
        bool shown = false;
        bool used = false;
    };
    // Both files in one guarded block: when the first cannot be read, the second is not looked at.
    CouponFlags loadCouponFlags() const;
    void saveCouponShown() const;
    void saveCouponUsed() const;

    // When the coupon's offer opened, in UTC milliseconds since the epoch; nullopt when there is no
    // such file or it does not hold a time as we write it.
    std::optional<qint64> loadCouponOfferOpened() const;
    // Creates the folder when needed; the file is replaced whole or not at all.
    void saveCouponOfferOpened(qint64 openedAt) const;

private:
    const LocalStateFiles &_files;
    FolderLocator _appDataFolder;
};
