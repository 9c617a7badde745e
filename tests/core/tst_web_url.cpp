// Addresses as they leave the program in words: in the log, and in the stream Windows reads to warn
// before a downloaded file is run.
#include "core/web_url.h"

#include <QTest>

class WebUrlTest : public QObject
{
    Q_OBJECT
private slots:
    void forLog_data();
    void forLog();
    void errorTextLosesTheQuery();
    void zoneIdentifier_data();
    void zoneIdentifier();
};

void WebUrlTest::forLog_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "https://cdn.example/files/setup.exe" << "https://cdn.example/files/setup.exe";
    QTest::newRow("signed query") << "https://cdn.example/setup.exe?token=secret&expires=9"
                                  << "https://cdn.example/setup.exe";
    QTest::newRow("fragment") << "https://cdn.example/a.zip#secret" << "https://cdn.example/a.zip";
    QTest::newRow("user info") << "https://user:secret@cdn.example/a.zip" << "https://cdn.example/a.zip";
    QTest::newRow("port kept") << "http://127.0.0.1:8080/a.zip?sig=secret" << "http://127.0.0.1:8080/a.zip";
    QTest::newRow("empty query") << "https://cdn.example/a.zip?" << "https://cdn.example/a.zip";
    QTest::newRow("encoded path stays readable") << "https://cdn.example/%E5%AE%89%E8%A3%85.exe?k=secret"
                                                 << QStringLiteral("https://cdn.example/安装.exe");
    QTest::newRow("no host: cut at the query") << "setup.exe?token=secret" << "setup.exe";
    QTest::newRow("does not parse: cut at the query") << "http://[::1/setup.exe?token=secret"
                                                      << "http://[::1/setup.exe";
    QTest::newRow("does not parse: cut at the fragment") << "http://[::1/a#secret" << "http://[::1/a";
    QTest::newRow("empty") << "" << "";
}

void WebUrlTest::forLog()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(web_url::forLog(address), shown);
    if (const QUrl url(address); url.isValid() && !url.host().isEmpty())
        QCOMPARE(web_url::forLog(url), shown);
}

// Qt's error strings quote the address they were about, query and all.
void WebUrlTest::errorTextLosesTheQuery()
{
    const QString address = QStringLiteral("http://127.0.0.1:9/a%20b.exe?token=s%2Fecret&x=1");
    const QUrl url(address);
    for (const QString &spelling : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()}) {
        const QString text = QStringLiteral("Error transferring %1 - server replied: Not Found").arg(spelling);
        const QString cleaned = web_url::withoutQuery(text, address);
        QVERIFY2(!cleaned.contains(QStringLiteral("ecret")), qPrintable(cleaned));
        QVERIFY2(cleaned.startsWith(QStringLiteral("Error transferring http://127.0.0.1:9/a")), qPrintable(cleaned));
    }
    QCOMPARE(web_url::withoutQuery(QStringLiteral("Connection refused"), address), QStringLiteral("Connection refused"));
    // QUrl's own complaint about an address it cannot parse quotes it whole.
    const QString broken = QStringLiteral("http://[::1/setup.exe?token=secret");
    const QString complaint = QUrl(broken).errorString();
    QVERIFY2(complaint.contains(QStringLiteral("secret")), qPrintable(complaint));
    const QString cleaned = web_url::withoutQuery(complaint, broken);
    QVERIFY2(!cleaned.contains(QStringLiteral("secret")), qPrintable(cleaned));
}

void WebUrlTest::zoneIdentifier_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("signed address") << "https://cdn.example/files/setup.exe?token=secret#x"
                                    << QByteArray("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://cdn.example/files/setup.exe\r\n");
    QTest::newRow("user info dropped") << "http://u:secret@127.0.0.1:8080/a.png"
                                       << QByteArray("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://127.0.0.1:8080/a.png\r\n");
    // The stream is read as ANSI text: the address goes in percent-encoded, one line whatever it holds.
    QTest::newRow("non-ASCII and a line break stay encoded")
        << QStringLiteral("https://cdn.example/安装%0D%0AZoneId=0.exe")
        << QByteArray("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://cdn.example/%E5%AE%89%E8%A3%85%0D%0AZoneId=0.exe\r\n");
    QTest::newRow("no web address: the zone alone") << "" << QByteArray("[ZoneTransfer]\r\nZoneId=3\r\n");
    QTest::newRow("file address: the zone alone") << "file:///C:/x.exe" << QByteArray("[ZoneTransfer]\r\nZoneId=3\r\n");
}

void WebUrlTest::zoneIdentifier()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    QCOMPARE(web_url::zoneIdentifier(QUrl(source)), text);
}

QTEST_GUILESS_MAIN(WebUrlTest)
#include "tst_web_url.moc"
