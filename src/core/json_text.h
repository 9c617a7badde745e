#pragma once

#include "core/fallible.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace json_text {

// UTF-8 text as one JSON object; a failure starting with "not JSON" when it is anything else.
Fallible<QJsonObject> object(const QByteArray &utf8);

// A JSON value in its text form: strings as they are, numbers in decimal (39 → "39", 99.5 → "99.5",
// 13800138000 → "13800138000"), booleans as "true"/"false", arrays and objects as compact JSON,
// null and missing as "".
QString of(const QJsonValue &value);

// A price or amount sent either as a number or as text; 0 when it does not parse.
double toNumber(const QJsonValue &value);

// A number as the shop's log lines write it: always with a decimal point (10 → "10.0", 9.5 → "9.5").
QString decimal(double value);

} // namespace json_text
