#pragma once

#include <QString>

// The phone field's input rules, applied to every edit: digits only (blanks, dashes and the like are
// dropped), a country code "+86" or "86" before eleven digits dropped, then at most eleven (a full
// field refuses more, a longer paste is cut), and the caret always ends up after the last digit.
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

// What "立即激活" says of a number it refuses: "请输入手机号" for none, "请输入11位手机号" for fewer than
// eleven characters, "手机号格式有误" for anything else that validatePhoneNumber refuses; "" for a valid one.
QString phoneNumberProblem(const QString &phone);
