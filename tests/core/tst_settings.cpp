/*
 * Checks how Settings is built from a QProcessEnvironment: variables that are set win over the
 * compiled defaults, addresses come out in a fixed trailing-slash form, and a blank value counts
 * as unset. Each test fills its own environment object and hands it to Settings::fromEnvironment,
 * so the variables of the process running the tests play no part. Two of the tests are table
 * driven, their _data methods filling the rows that the test of the same name fetches.
 */
#include "core/settings.h"

#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void environmentOverrides_data();
    void environmentOverrides();
    void defaultsWithoutEnvironment();
    void segmentedDownloads_data();
    void segmentedDownloads();
};

void SettingsTest::environmentOverrides_data()
{
    QTest::addColumn<QString>("shop");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("expectedShop");
    QTest::addColumn<QString>("expectedChat");
    QTest::addColumn<QString>("domain");

    QTest::newRow("as given") << "http://127.0.0.1:8700/" << "http://127.0.0.1:8700" << "http://127.0.0.1:8700/"
                              << "http://127.0.0.1:8700" << "127.0.0.1";
    // The shop address ends in a slash and the chat address in none, however they were given: here
    // the first gains one and the second loses one.
    QTest::newRow("slashes mended") << "http://shop.example" << "http://chat.example/" << "http://shop.example/"
                                    << "http://chat.example" << "shop.example";
}

void SettingsTest::environmentOverrides()
{
    QFETCH(QString, shop);
    QFETCH(QString, chat);
    QProcessEnvironment env;
    env.insert("TORVANE_SHOP_URL", shop);
    env.insert("TORVANE_CHAT_URL", chat);
    env.insert("TORVANE_PROMO_IMAGE_URL", "http://127.0.0.1:9/promo.png");
    const Settings settings = Settings::fromEnvironment(env);
    QTEST(settings.shopBaseUrl, "expectedShop");
    QTEST(settings.chatBaseUrl, "expectedChat");
    QTEST(settings.orderDomain(), "domain");
    QCOMPARE(settings.promoImageUrl, QString("http://127.0.0.1:9/promo.png"));
}

void SettingsTest::defaultsWithoutEnvironment()
{
    QProcessEnvironment env;
    // Blanks in one variable and the other left out altogether: both ways of saying nothing must
    // lead to the default.
    env.insert("TORVANE_SHOP_URL", "   ");
    const Settings settings = Settings::fromEnvironment(env);
    const Settings defaults = Settings::compiledDefaults();
    QCOMPARE(settings.shopBaseUrl, defaults.shopBaseUrl);
    QCOMPARE(settings.chatBaseUrl, defaults.chatBaseUrl);
    // Comparing with the defaults would pass even if both broke the slash rule, so the rule is
    // checked on its own.
    QVERIFY(settings.shopBaseUrl.endsWith('/'));
    QVERIFY(!settings.chatBaseUrl.endsWith('/'));
    QVERIFY(!settings.orderDomain().isEmpty());
}

void SettingsTest::segmentedDownloads_data()
{
    QTest::addColumn<QString>("value");   // as set in the environment; null: not set
    QTest::addColumn<bool>("segmented");
    QTest::newRow("not set") << QString() << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("off, any case, spaced") << " Off " << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("empty") << "" << true;
}

void SettingsTest::segmentedDownloads()
{
    QFETCH(QString, value);
    QProcessEnvironment env;
    // A null QString keeps the variable out of the environment, so that row tests absence and not
    // a value.
    if (!value.isNull())
        env.insert("TORVANE_SEGMENTED_DOWNLOADS", value);
    QTEST(Settings::fromEnvironment(env).segmentedDownloads, "segmented");
    // The compiled default is on, which is why an unset variable has to give true.
    QVERIFY(Settings::compiledDefaults().segmentedDownloads);
}

QTEST_APPLESS_MAIN(SettingsTest)
#include "tst_settings.moc"
