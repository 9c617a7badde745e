/*
 * Turns bytes into a JSON object, and JSON values into text and numbers. toNumber() goes through
 * of(), so a number and the same number in quotes give one result, and a change to the text of()
 * writes also changes what parses as an amount.
 */
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace json_text {

Fallible<QJsonObject> object(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return Fallible<QJsonObject>::failure(
            QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    // The document holds an object or an array and nothing else.
    if (!document.isObject())
        return Fallible<QJsonObject>::failure(QStringLiteral("not JSON object: the top level is an array"));
    return Fallible<QJsonObject>::success(document.object());
}

QString of(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers are written out whole: a phone number sent as a number must not become 1.38e+10.
        const double number = value.toDouble();
        // Below 2^53 a double holds each whole number exactly and the cast to qint64 cannot
        // overflow. 39.0 passes and gives "39"; 99.5 fails the trunc test and takes the shortest
        // text that reads back as the same double.
        if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

double toNumber(const QJsonValue &value)
{
    bool ok = false;
    // Blanks around the digits are dropped, so " 12.5 " gives 12.5. Null, "" and "true" leave ok
    // false; "inf" and "nan" do parse, which is why the result is also tested for being finite.
    const double number = of(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

QString decimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 1e+20 already has an exponent, and inf and nan are not digits: adding ".0" to them would
    // give text that is no number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

} // namespace json_text
