// What a log line keeps of a server's text.
#include "core/log.h"

#include <QTest>

class LogTextTest : public QObject
{
    Q_OBJECT
private slots:
    void capped_data();
    void capped();
};

void LogTextTest::capped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    const QString kib(1024, QLatin1Char('a'));
    QTest::newRow("short") << QStringLiteral("{\"code\":0}") << QStringLiteral("{\"code\":0}");
    QTest::newRow("exactly 1 KiB") << kib << kib;
    QTest::newRow("one byte more") << kib + "b" << kib + QStringLiteral("…(1025 bytes in all)");
    // 342 three-byte characters are 1026 bytes: the cut falls inside the 342nd, which is left out whole.
    QTest::newRow("not inside a character") << QString(342, QChar(0x4E2D))
                                             << QString(341, QChar(0x4E2D)) + QStringLiteral("…(1026 bytes in all)");
}

void LogTextTest::capped()
{
    QFETCH(QString, text);
    QTEST(log_text::capped(text), "logged");
}

QTEST_GUILESS_MAIN(LogTextTest)
#include "tst_log_text.moc"
