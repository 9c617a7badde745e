/*
 * Checks how start-up arguments are read into LaunchArguments and written out again for a chat
 * window. Parsing takes values only when --cs is present, while options it does not recognise are
 * collected in either mode. The writing test feeds its output into parse again, so a change to the
 * format on one side fails here unless the other side follows.
 */
#include "core/launch_arguments.h"

#include <QTest>

// Lets Qt's meta-type system carry the struct as a test column; the macro has to stand at global
// scope.
Q_DECLARE_METATYPE(LaunchArguments)

class LaunchArgumentsTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void chatArguments_data();
    void chatArguments();
    void unknownOptions_data();
    void unknownOptions();
};

void LaunchArgumentsTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("chatMode");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("domain");

    // A null QString equals an empty one in Qt's comparison, so these rows accept either.
    const QString none;
    QTest::newRow("no arguments") << QStringList{} << false << none << none << none << none;
    QTest::newRow("--cs alone") << QStringList{"--cs"} << true << none << none << none << none;
    // The flag may stand anywhere: values seen before --cs count too, so they must not be dropped
    // until the whole list is read.
    QTest::newRow("--cs last, values before it")
        << QStringList{"--device=AA:BB", "--phone=13800138000", "--software=专业版", "--order_domain=shop.example", "--cs"}
        << true << "AA:BB" << "13800138000" << "专业版" << "shop.example";
    QTest::newRow("--csx is not chat") << QStringList{"--csx", "--phone=1"} << false << none << none << none << none;
    QTest::newRow("-cs is not chat") << QStringList{"-cs"} << false << none << none << none << none;
    QTest::newRow("--CS is not chat") << QStringList{"--CS"} << false << none << none << none << none;
    // Without --cs a well-formed value is dropped and the field stays empty.
    QTest::newRow("main mode ignores values") << QStringList{"--device=X"} << false << none << none << none << none;
    QTest::newRow("empty phone") << QStringList{"--cs", "--phone="} << true << none << "" << none << none;
    QTest::newRow("blanks kept") << QStringList{"--cs", "--phone= 138 0013 8000 "} << true << none << " 138 0013 8000 "
                                 << none << none;
    QTest::newRow("last occurrence wins")
        << QStringList{"--software=基础版", "--cs", "--software=旗舰版"} << true << none << none << "旗舰版" << none;
    // A value must be joined to its option by an equals sign; "AA" as the next argument is not
    // taken as the device.
    QTest::newRow("no equals sign is not recognised")
        << QStringList{"--cs", "--device", "AA", "--phone"} << true << none << none << none << none;
    // The first equals sign splits and later ones belong to the value, so the device is REG:a=b,
    // not REG:a.
    QTest::newRow("value may hold an equals sign")
        << QStringList{"--cs", "--device=REG:a=b"} << true << "REG:a=b" << none << none << none;
}

void LaunchArgumentsTest::parse()
{
    QFETCH(QStringList, arguments);
    const LaunchArguments parsed = LaunchArguments::parse(arguments);
    QTEST(parsed.chatMode, "chatMode");
    QTEST(parsed.deviceId, "device");
    QTEST(parsed.phone, "phone");
    QTEST(parsed.softwareName, "software");
    QTEST(parsed.orderDomain, "domain");
}

void LaunchArgumentsTest::chatArguments_data()
{
    QTest::addColumn<LaunchArguments>("facts");
    QTest::addColumn<QStringList>("expected");

    LaunchArguments all{true, "AA:BB:CC:DD:EE:FF", "13800138000", "专业版", "shop.example", {}};
    QTest::newRow("every value") << all
                                 << QStringList{"--cs", "--device=AA:BB:CC:DD:EE:FF", "--phone=13800138000",
                                                "--software=专业版", "--order_domain=shop.example"};
    // An empty value keeps its option, so the chat gets five arguments even when nothing is known.
    QTest::newRow("empty values are still passed")
        << LaunchArguments{true, "", "", "", "", {}}
        << QStringList{"--cs", "--device=", "--phone=", "--software=", "--order_domain="};
    QTest::newRow("blanks and equals signs unchanged")
        << LaunchArguments{true, "REG:a=b", " 138 ", "标准 版", "", {}}
        << QStringList{"--cs", "--device=REG:a=b", "--phone= 138 ", "--software=标准 版", "--order_domain="};
}

// The chat window reads back exactly what the main window wrote.
void LaunchArgumentsTest::chatArguments()
{
    QFETCH(LaunchArguments, facts);
    QFETCH(QStringList, expected);
    const QStringList arguments = facts.toChatArguments();
    // List equality also fixes the order of the options, which the read-back alone would not
    // notice.
    QCOMPARE(arguments, expected);
    const LaunchArguments read = LaunchArguments::parse(arguments);
    QVERIFY(read.chatMode);
    QCOMPARE(read.deviceId, facts.deviceId);
    QCOMPARE(read.phone, facts.phone);
    QCOMPARE(read.softwareName, facts.softwareName);
    QCOMPARE(read.orderDomain, facts.orderDomain);
}

void LaunchArgumentsTest::unknownOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unknown");
    // The dash in --software=-x belongs to the value, so it does not make the argument an unknown
    // option.
    QTest::newRow("what the shop starts the chat with")
        << QStringList{"--cs", "--device=", "--phone=1", "--software=-x", "--order_domain=a"} << QStringList{};
    QTest::newRow("values in main mode are ours too") << QStringList{"--device=X"} << QStringList{};
    QTest::newRow("a plain word is no option") << QStringList{"cs", "file.txt"} << QStringList{};
    // These begin with a dash but match no known form: case counts, and --phone lacks its equals
    // sign. They are reported unchanged and in the given order.
    QTest::newRow("near misses") << QStringList{"--csx", "-cs", "--CS", "--phone", "--Device=1"}
                                 << QStringList{"--csx", "-cs", "--CS", "--phone", "--Device=1"};
    QTest::newRow("a lone dash") << QStringList{"--cs", "-"} << QStringList{"-"};
}

void LaunchArgumentsTest::unknownOptions()
{
    QFETCH(QStringList, arguments);
    QTEST(LaunchArguments::parse(arguments).unknownOptions, "unknown");
}

QTEST_APPLESS_MAIN(LaunchArgumentsTest)
#include "tst_launch_arguments.moc"
