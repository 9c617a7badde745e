/*
 * Checks two facts about the user's computer drawn from raw system data: a Windows name from
 * version output, and the one address to show from a list of network interfaces. Both functions
 * get their input as arguments, so the rows need no particular machine. When nothing usable is
 * found, the first answers plain "Windows" and the second an empty string.
 */
#include "core/chat/local_facts.h"

#include <QTest>

using local_facts::InterfaceAddresses;

class LocalFactsTest : public QObject
{
    Q_OBJECT
private slots:
    void windowsVersion_data();
    void windowsVersion();
    void ipAddress_data();
    void ipAddress();
};

void LocalFactsTest::windowsVersion_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");

    // The first three numbers are major, minor and build; the fourth, 3803, is not shown.
    QTest::newRow("10, build 19045") << "\r\nMicrosoft Windows [Version 10.0.19045.3803]\r\n"
                                     << "Windows 10 (Build 19045)";
    // Windows 11 still reports version 10.0, so the build decides: 22000 and up is 11. The next
    // row holds the other side of the limit, 21999.
    QTest::newRow("11 from build 22000") << "Microsoft Windows [Version 10.0.22631.2861]" << "Windows 11 (Build 22631)";
    QTest::newRow("last 10 build") << "Microsoft Windows [Version 10.0.21999.1]" << "Windows 10 (Build 21999)";
    QTest::newRow("8.1") << "Microsoft Windows [Version 6.3.9600]" << "Windows 8.1 (Build 9600)";
    QTest::newRow("8") << "[Version 6.2.9200]" << "Windows 8 (Build 9200)";
    QTest::newRow("7") << "Microsoft Windows [Version 6.1.7601]" << "Windows 7 (Build 7601)";
    QTest::newRow("Vista") << "Microsoft Windows [Version 6.0.6002]" << "Windows Vista (Build 6002)";
    QTest::newRow("XP") << "Microsoft Windows XP [Version 5.1.2600]" << "Windows XP (Build 2600)";
    QTest::newRow("other") << "Microsoft Windows [Version 5.2.3790]" << "Windows 5.2 (Build 3790)";
    // The first number does not fit 32 bits and reads as 0, while the build is still shown.
    QTest::newRow("unreadable major") << "99999999999.0.1" << "Windows 0.0 (Build 1)";
    QTest::newRow("two numbers only") << "Version 10.0" << "Windows";
    QTest::newRow("empty") << "" << "Windows";
    // Arabic-Indic digits are digits to Unicode, yet they must not match here.
    QTest::newRow("other digits do not count") << "Version ١٠.٠.١٩٠٤٥" << "Windows";
}

void LocalFactsTest::windowsVersion()
{
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(local_facts::windowsVersion(output), expected);
}

void LocalFactsTest::ipAddress_data()
{
    QTest::addColumn<QList<InterfaceAddresses>>("interfaces");
    QTest::addColumn<QString>("expected");

    const InterfaceAddresses loopback{true, {QHostAddress("127.0.0.1"), QHostAddress("::1")}};
    const InterfaceAddresses linkLocalOnly{false, {QHostAddress("fe80::1%eth0"), QHostAddress("169.254.3.4")}};
    const InterfaceAddresses wired{false, {QHostAddress("fe80::2"), QHostAddress("10.0.0.7"), QHostAddress("10.0.0.8")}};
    const InterfaceAddresses ipv6First{false, {QHostAddress("2001:db8::5"), QHostAddress("192.168.0.5")}};
    const InterfaceAddresses empty{false, {}};
    const InterfaceAddresses loopbackAddressOnly{false, {QHostAddress("127.0.0.2")}};
    // Interface flags are the driver's word; a loop-back address is never the user's, wherever it is listed.
    const InterfaceAddresses loopbackFirst{false, {QHostAddress("127.0.255.255"), QHostAddress("10.0.0.9")}};
    const InterfaceAddresses ipv6LoopbackFirst{false, {QHostAddress("::1"), QHostAddress("2001:db8::9")}};

    QTest::newRow("nothing") << QList<InterfaceAddresses>{} << "";
    QTest::newRow("only loopback") << QList<InterfaceAddresses>{loopback} << "";
    QTest::newRow("loopback address on another interface") << QList<InterfaceAddresses>{loopbackAddressOnly} << "";
    QTest::newRow("loop-back address listed first") << QList<InterfaceAddresses>{loopbackFirst} << "10.0.0.9";
    QTest::newRow("IPv6 loop-back listed first") << QList<InterfaceAddresses>{ipv6LoopbackFirst} << "2001:db8::9";
    QTest::newRow("link-local skipped") << QList<InterfaceAddresses>{loopback, linkLocalOnly, wired} << "10.0.0.7";
    // An interface without addresses does not end the search, and an IPv6 address is not held back
    // for a later IPv4 one.
    QTest::newRow("first interface wins") << QList<InterfaceAddresses>{empty, ipv6First, wired} << "2001:db8::5";
}

void LocalFactsTest::ipAddress()
{
    QFETCH(QList<InterfaceAddresses>, interfaces);
    QFETCH(QString, expected);
    QCOMPARE(local_facts::ipAddress(interfaces), expected);
}

QTEST_GUILESS_MAIN(LocalFactsTest)
#include "tst_local_facts.moc"
