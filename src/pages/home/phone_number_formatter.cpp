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

} // namespace

PhoneNumberFormatter PhoneNumberFormatter::apply(const QString &previous, const QString &edited)
{
    QString text = digitsOf(edited);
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
