/*
 * Table-driven checks of three pieces of the home page: the clean-up of typed or pasted phone
 * numbers, the validity check and the choice of coupon. Each test slot takes its rows from the
 * slot of the same name ending in _data, which Qt Test runs first. The tests share no state and
 * call the code directly, without a window or an event loop.
 */
#include "pages/home/my_home_page_state.h"
#include "pages/home/phone_number_formatter.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QTest>

class PhoneInputTest : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void validation_data();
    void validation();
    void coupon_data();
    void coupon();
};

void PhoneInputTest::rules_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("shown");

    QTest::newRow("digits kept") << "" << "13800138000" << "13800138000";
    QTest::newRow("non-digits dropped") << "" << "138-0013-8000" << "13800138000";
    // A country code before eleven digits goes before the length counts, so it cannot push digits out.
    QTest::newRow("+86 pasted") << "" << "+86 138 0013 8000" << "13800138000";
    QTest::newRow("86 pasted") << "" << "86 13800138000" << "13800138000";
    QTest::newRow("+86 with dashes") << "" << "+86-138-0013-8000" << "13800138000";
    // The thirteen pasted digits lose their 86 before the full-field rule looks at the length, so
    // the eleven left replace the old number instead of being refused.
    QTest::newRow("+86 pasted over a full field") << "13900139000" << "+86 138 0013 8000" << "13800138000";
    // The digits are 861380013800, with only ten after the 86, so the prefix stays and the cut at
    // eleven leaves 86138001380.
    QTest::newRow("+86 before ten digits is no country code") << "" << "+86 138 0013 800" << "86138001380";
    QTest::newRow("86 as the number's own start") << "" << "86138001380" << "86138001380";
    QTest::newRow("long paste cut at eleven") << "138" << "138001380001234" << "13800138000";
    QTest::newRow("full field refuses a twelfth digit") << "13800138000" << "138001380009" << "13800138000";
    // Cutting at eleven would give 13850013800 and lose the last digit. The old text is expected
    // instead: a full field turns the edit down.
    QTest::newRow("full field refuses a digit typed in the middle") << "13800138000" << "138500138000" << "13800138000";
    QTest::newRow("other scripts' digits dropped") << "" << QString::fromUtf8("١٣٨0013") << "0013";
    QTest::newRow("deleting works") << "13800138000" << "1380013800" << "1380013800";
}

void PhoneInputTest::rules()
{
    QFETCH(QString, before);
    QFETCH(QString, edited);
    QFETCH(QString, shown);
    const PhoneNumberFormatter result = PhoneNumberFormatter::apply(before, edited);
    QCOMPARE(result.text, shown);
    QCOMPARE(result.caret, shown.size());
}

void PhoneInputTest::validation_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("valid");
    QTest::newRow("13x") << "13800138000" << true;
    QTest::newRow("19x") << "19912345678" << true;
    QTest::newRow("second digit 2") << "12800138000" << false;
    QTest::newRow("second digit 0") << "10800138000" << false;
    QTest::newRow("ten digits") << "1380013800" << false;
    QTest::newRow("twelve digits") << "138001380001" << false;
    // Eleven digits, but starting with 8. The formatter lets this text stand, so validation has to
    // reject it.
    QTest::newRow("86 prefix") << "86138001380" << false;
    QTest::newRow("blank inside") << "138 0013800" << false;
    // Unicode counts these as digits, so a check built on QChar::isDigit would let them through.
    QTest::newRow("full-width digits") << QString::fromUtf8("１３８００１３８０００") << false;
}

void PhoneInputTest::validation()
{
    QFETCH(QString, phone);
    QTEST(validatePhoneNumber(phone), "valid");
}

void PhoneInputTest::coupon_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("selectedId");
    QTest::addColumn<QString>("coupon");
    QTest::addColumn<QString>("log");   // "" = none

    const QString catalogue = R"([{"id":1,"name":"A","price":"27.00"},{"id":"2","name":"B","price":10},)"
                              R"({"id":3,"name":"C","softPrice":10.5},{"id":4,"name":"D"},)"
                              R"({"id":5,"name":"E","price":null,"couponSoftPrice":"12"},{"id":6,"name":"F","price":"abc"}])";
    QTest::newRow("not claimed") << false << catalogue << "1" << "" << "";
    QTest::newRow("claimed, 27.00") << true << catalogue << "1" << "1" << "";
    // The price must be above 10, not equal to it: 10.0 gives no coupon, 10.5 does.
    QTest::newRow("claimed, exactly 10") << true << catalogue << "2" << ""
                                         << "软件价格(10.0)低于优惠券金额(10.0)，不使用优惠券";
    QTest::newRow("claimed, 10.5 from softPrice") << true << catalogue << "3" << "1" << "";
    QTest::newRow("claimed, no price at all") << true << catalogue << "4" << ""
                                              << "软件价格(0.0)低于优惠券金额(10.0)，不使用优惠券";
    // A null price does not count as 0: the 12 in couponSoftPrice is used instead.
    QTest::newRow("claimed, null price skipped") << true << catalogue << "5" << "1" << "";
    QTest::newRow("claimed, price not a number") << true << catalogue << "6" << ""
                                                 << "软件价格(0.0)低于优惠券金额(10.0)，不使用优惠券";
    // An unknown id keeps the coupon, unlike a known version without a price, which counts as 0.0.
    QTest::newRow("claimed, id not in catalogue") << true << catalogue << "99" << "1" << "";
}

void PhoneInputTest::coupon()
{
    QFETCH(bool, used);
    QFETCH(QString, catalogue);
    QFETCH(QString, selectedId);
    QFETCH(QString, log);
    QList<SoftwareVersion> versions;
    for (const QJsonValue &entry : QJsonDocument::fromJson(catalogue.toUtf8()).array())
        versions.append(SoftwareVersion::fromJson(entry.toObject()));
    // JSON that fails to parse gives an empty array, and every id would then pass for an unknown
    // one.
    QVERIFY(versions.size() == 6);
    // Must be announced before the call. The test fails if the message never comes, but rows with
    // an empty log do not catch a stray one.
    if (!log.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, log.toUtf8().constData());
    QTEST(MyHomePageState::couponFor(used, versions, selectedId), "coupon");
}

QTEST_APPLESS_MAIN(PhoneInputTest)
#include "tst_phone_input.moc"
