// What the chat window shows when history pages and single messages meet: a page never takes away what
// lies outside its range, and is the truth within it.
#include "core/chat/conversation_log.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace {

// A message as a table writes it: "<id>[r][e][@time]": r recalled, e edited, id 0 for none.
CsMessage parsed(const QString &token)
{
    // The groups are id, r, e and time: "2r@05" is message 2, recalled, created at "05". The
    // anchors make a half-matching token fail.
    static const QRegularExpression form(QStringLiteral("^(\\d+)(r?)(e?)(?:@(\\S+))?$"));
    const auto match = form.match(token);
    // Stops the whole program, so a typo in a table cannot pass as a message.
    if (!match.hasMatch())
        qFatal("bad message token %s", qPrintable(token));
    const qint64 id = match.captured(1).toLongLong();
    QJsonObject json{{"sender_type", "service"},
                     {"content", match.captured(3).isEmpty() ? QStringLiteral("m%1").arg(id) : QStringLiteral("edited")},
                     {"is_recalled", match.captured(2).isEmpty() ? 0 : 1}};
    // Token id 0 leaves the key out of the JSON, which is how a message without an id is made.
    if (id > 0)
        json.insert("id", id);
    if (!match.captured(4).isEmpty())
        json.insert("created_at", match.captured(4));
    return CsMessage::fromJson(json);
}

QList<CsMessage> parsedAll(const QString &tokens)
{
    QList<CsMessage> messages;
    for (const QString &token : tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        messages.append(parsed(token));
    return messages;
}

// The reverse of parsed(), so messages can be compared as table text. An edit is recognised by the
// content "edited" alone; other changes of content do not show.
QString written(const QList<CsMessage> &messages)
{
    QStringList tokens;
    for (const CsMessage &m : messages) {
        QString token = QString::number(m.id());
        if (m.isRecalled())
            token += QLatin1Char('r');
        if (m.content() == QLatin1String("edited"))
            token += QLatin1Char('e');
        if (!m.createdAt().isEmpty())
            token += QLatin1Char('@') + m.createdAt();
        tokens.append(token);
    }
    return tokens.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each test once per row of the _data slot of the same name.
class ConversationLogTest : public QObject
{
    Q_OBJECT
private slots:
    void mergePage_data();
    void mergePage();
    void add_data();
    void add();
};

void ConversationLogTest::mergePage_data()
{
    QTest::addColumn<QString>("past");       // shown from earlier sessions
    QTest::addColumn<QString>("held");       // shown from this session when the request left
    QTest::addColumn<QString>("pushed");     // arrived over the link while it was out
    QTest::addColumn<QString>("recalled");   // ids recalled over the link while it was out
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("changed");

    QTest::newRow("newest page keeps the older ones")
        << "" << "1 2 3 4 5" << "" << "" << "4 5 6" << "1 2 3 4 5 6" << "6" << true;
    QTest::newRow("oldest page keeps the newer ones")
        << "" << "1 2 3 4 5 6" << "" << "" << "1 2 3" << "1 2 3 4 5 6" << "" << false;
    QTest::newRow("the same page changes nothing") << "" << "1 2" << "" << "" << "1 2" << "1 2" << "" << false;
    QTest::newRow("empty page changes nothing") << "" << "1 2" << "" << "" << "" << "1 2" << "" << false;
    QTest::newRow("recall within the page") << "" << "1 2 3" << "" << "" << "1 2r 3" << "1 2r 3" << "" << true;
    QTest::newRow("edit within the page") << "" << "1 2 3" << "" << "" << "1 2e 3" << "1 2e 3" << "" << true;
    // The page spans 2 to 4, so the missing 3 counts as deleted, while 1 lies below the span and
    // stays.
    QTest::newRow("deleted within the page") << "" << "1 2 3 4" << "" << "" << "2 4" << "1 2 4" << "" << true;
    // 3 is inside the span and absent from the page too, but it came after the request left, so
    // the page cannot speak for it.
    QTest::newRow("push while out, inside the range, stays")
        << "" << "1 2" << "3" << "" << "1 2 4" << "1 2 3 4" << "4" << true;
    QTest::newRow("push while out, past the range, stays")
        << "" << "1 2" << "3" << "" << "1 2" << "1 2 3" << "" << false;
    // The page still shows 3 unrecalled; the newer recall wins and nothing changes.
    QTest::newRow("recall while out holds against the older page")
        << "" << "1 2 3" << "" << "3" << "1 2 3" << "1 2 3r" << "" << false;
    QTest::newRow("page out of order, one id twice")
        << "" << "" << "" << "" << "3 1 2 2" << "1 2 3" << "1 2 3" << true;
    // Ids are matched within the current session only, so 1 and 2 appear again behind the earlier
    // three.
    QTest::newRow("earlier session stays in front though its ids come again")
        << "1 2 3" << "" << "" << "" << "1 2" << "1 2 3 1 2" << "1 2" << true;
    // The page spans 1 to 8: the held 2 goes, yet 4, 5 and 7 of the earlier session stay although
    // the span covers them.
    QTest::newRow("earlier session untouched by a page that lacks its ids")
        << "4 5 6 7" << "2" << "" << "" << "1 6 8" << "4 5 6 7 1 6 8" << "1 6 8" << true;
    QTest::newRow("without an id: placed by time")
        << "" << "1@01 3@03" << "" << "" << "1@01 0@02 3@03" << "1@01 0@02 3@03" << "0@02" << true;
    QTest::newRow("without an id: the same one once")
        << "" << "1@01 0@02" << "" << "" << "0@02" << "1@01 0@02" << "" << false;
    // The added list follows the order shown, not the page's: "0 2" comes back as "2 0".
    QTest::newRow("without an id or time: last") << "" << "1" << "" << "" << "0 2" << "1 2 0" << "2 0" << true;
}

void ConversationLogTest::mergePage()
{
    QFETCH(QString, past);
    QFETCH(QString, held);
    QFETCH(QString, pushed);
    QFETCH(QString, recalled);
    QFETCH(QString, page);
    QFETCH(QString, shown);
    QFETCH(QString, added);
    QFETCH(bool, changed);

    ConversationLog log;
    for (const CsMessage &m : parsedAll(past))
        QVERIFY(log.add(m));
    log.beginSession();
    // Through a page, as a start-up's history arrives.
    log.pageRequested();
    log.mergePage(parsedAll(held));
    // The second request leaves here, so the pushes and recalls that follow count as having come
    // while it was out.
    log.pageRequested();
    for (const CsMessage &m : parsedAll(pushed))
        QVERIFY(log.add(m));
    for (const QString &id : recalled.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        log.recall(id.toLongLong());
    // Taken after the pushes and recalls, so the comparison at the end sees the page's effect
    // alone.
    const QString before = written(log.messages());

    const ConversationLog::Merge merge = log.mergePage(parsedAll(page));
    QCOMPARE(written(log.messages()), shown);
    QCOMPARE(written(merge.added), added);
    QCOMPARE(merge.changed, changed);
    // Ties the flag to a visible difference, so a row cannot pass with a flag its own texts
    // contradict.
    QCOMPARE(merge.changed, written(log.messages()) != before);
}

void ConversationLogTest::add_data()
{
    QTest::addColumn<QString>("past");
    QTest::addColumn<QString>("arriving");
    QTest::addColumn<QString>("shown");

    QTest::newRow("in order") << "" << "1 2 3" << "1 2 3";
    QTest::newRow("late one takes its place") << "" << "1 3 2" << "1 2 3";
    QTest::newRow("twice is once") << "" << "1 2 2 1" << "1 2";
    QTest::newRow("an earlier session's id is no duplicate") << "1 2" << "1" << "1 2 1";
    // Order by id holds within a session: 1 goes before 2, but both stay behind 5 and 6.
    QTest::newRow("after an earlier session, even a lower id follows it") << "5 6" << "2 1" << "5 6 1 2";
}

void ConversationLogTest::add()
{
    QFETCH(QString, past);
    QFETCH(QString, arriving);
    QFETCH(QString, shown);

    ConversationLog log;
    for (const CsMessage &m : parsedAll(past))
        log.add(m);
    log.beginSession();
    for (const CsMessage &m : parsedAll(arriving))
        log.add(m);
    QCOMPARE(written(log.messages()), shown);

    // A recall marks the current session's copy only.
    if (!past.isEmpty()) {
        const qint64 first = parsedAll(past).first().id();
        // For past "1 2" and arriving "1" this is true and the recall must succeed; for "5 6" and
        // "2 1" it is false, and recall(5) must return false.
        const bool inSession = parsedAll(arriving).contains(parsed(QString::number(first)));
        QCOMPARE(log.recall(first), inSession);
        // The front message is the earlier session's copy, which stays unrecalled in both cases.
        QVERIFY(!log.messages().first().isRecalled());
    }
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ConversationLogTest)
#include "tst_conversation_log.moc"
