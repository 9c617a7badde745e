#include "pages/home/phone_number_formatter.h"

#include <QRegularExpression>

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // ASCII digits only: other scripts' digits are digits too, but no phone number.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// A number copied from a contact card or a web page often carries the country code: "+86 138 0013 8000".
QString withoutCountryCode(const QString &digits)
{
    static const QString kCountryCode = QStringLiteral("86");
    if (digits.size() == kCountryCode.size() + PhoneNumberFormatter::kMaxLength && digits.startsWith(kCountryCode))
        return digits.mid(kCountryCode.size());
    return digits;
}

} // namespace

PhoneNumberFormatter PhoneNumberFormatter::apply(const QString &previous, const QString &edited)
{
    // The country code goes before the length is looked at, or it would push the last digits out.
    QString text = withoutCountryCode(digitsOf(edited));
    if (text.size() > kMaxLength) {
        const QString before = digitsOf(previous);
        text = before.size() >= kMaxLength ? before.left(kMaxLength) : text.left(kMaxLength);
    }
    return {text, int(text.size())};
}

bool validatePhoneNumber(const QString &phone)
{
    static const QRegularExpression pattern(QStringLiteral("^1[3456789][0-9]{9}$"));
    return pattern.match(phone).hasMatch();
}

QString phoneNumberProblem(const QString &phone)
{
    if (phone.isEmpty())
        return QStringLiteral("请输入手机号");
    if (validatePhoneNumber(phone))
        return QString();
    if (phone.size() < PhoneNumberFormatter::kMaxLength)
        return QStringLiteral("请输入11位手机号");
    return QStringLiteral("手机号格式有误");
}
