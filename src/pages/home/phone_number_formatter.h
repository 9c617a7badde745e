#pragma once

#include <QString>

// The phone field's input rules, applied to every edit: digits only, at most eleven (a full field
// refuses more, a longer paste is cut), and the caret always ends up after the last digit.
struct PhoneNumberFormatter
{
    static constexpr int kMaxLength = 11;

    QString text;
    int caret = 0;

    // `previous` is what the field held before the edit, `edited` what the edit would make of it.
    static PhoneNumberFormatter apply(const QString &previous, const QString &edited);
};

// Eleven digits, the first 1 and the second 3 to 9.
bool validatePhoneNumber(const QString &phone);
