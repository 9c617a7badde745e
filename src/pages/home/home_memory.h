#pragma once

#include "core/fallible.h"

#include <QString>

#include <optional>

class LocalStateFiles;

// The small facts the main window remembers between runs: the last phone number, and whether the
// retention coupon was shown and claimed. Each operation handles its own failure with one log line;
// the page then carries on with what it had.
class HomeMemory
{
public:
    explicit HomeMemory(const LocalStateFiles &files);

    Fallible<QString> savedPhonePath() const;
    Fallible<QString> couponShownPath() const;
    Fallible<QString> couponUsedPath() const;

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

private:
    const LocalStateFiles &_files;
};
