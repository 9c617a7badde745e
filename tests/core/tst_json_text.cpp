/*
 * Pins how a JSON value turns into display text and into a number that is written back as decimal
 * text. Qt Test runs each plain slot once per row of the _data slot of the same name. A null
 * becomes empty text in the first conversion and zero in the second.
 */
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

class JsonTextTest : public QObject
{
    Q_OBJECT
private slots:
    void textForm_data();
    void textForm();
    void numbers_data();
    void numbers();
};

void JsonTextTest::textForm_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << QJsonValue("专业版") << "专业版";
    QTest::newRow("whole number") << QJsonValue(39) << "39";
    // Eleven digits must come out in full; Qt's default six-digit number format would give
    // 1.38001e+10.
    QTest::newRow("phone as number") << QJsonValue(13800138000.0) << "13800138000";
    QTest::newRow("fraction") << QJsonValue(99.5) << "99.5";
    QTest::newRow("negative") << QJsonValue(-2) << "-2";
    QTest::newRow("bool") << QJsonValue(true) << "true";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("array") << QJsonValue(QJsonArray{1, "a"}) << "[1,\"a\"]";
}

void JsonTextTest::textForm()
{
    QFETCH(QJsonValue, value);
    QTEST(json_text::of(value), "text");
}

void JsonTextTest::numbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("decimal");
    QTest::newRow("text price") << QJsonValue("27.00") << 27.0 << "27.0";
    QTest::newRow("number price") << QJsonValue(10.5) << 10.5 << "10.5";
    QTest::newRow("blanks") << QJsonValue(" 9.90 ") << 9.9 << "9.9";
    QTest::newRow("not a number") << QJsonValue("abc") << 0.0 << "0.0";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0 << "0.0";
    // Number parsers may accept "inf", but it has to count as unreadable here and give zero.
    QTest::newRow("infinite text") << QJsonValue("inf") << 0.0 << "0.0";
}

void JsonTextTest::numbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, number);
    QCOMPARE(json_text::toNumber(value), number);
    // The number goes back to text with a decimal place even when it is whole: 27.00 ends as 27.0.
    QTEST(json_text::decimal(json_text::toNumber(value)), "decimal");
}

QTEST_APPLESS_MAIN(JsonTextTest)
#include "tst_json_text.moc"
