/*
 * Pins the rules that decide how a chat message appears: when a time is shown above it and in what
 * form, which kind of bubble it gets, where links begin and end, and the address, name and icon of
 * a file. Messages are built from JSON through CsMessage::fromJson, so the rows also depend on how
 * that reads its fields. Times pass through parseMessageTime before they are formatted, and one
 * test runs the separator rule and the format together along a whole conversation.
 */
#include "core/chat/message_rules.h"

#include <QJsonObject>
#include <QTest>

using namespace message_rules;

Q_DECLARE_METATYPE(message_rules::BubbleKind)
Q_DECLARE_METATYPE(message_rules::FileIcon)

class MessageRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void parsing_data();
    void parsing();
    void separators_data();
    void separators();
    void timeFormat_data();
    void timeFormat();
    void separatorTextsAlongAConversation();
    void bubbleKinds_data();
    void bubbleKinds();
    void links_data();
    void links();
    void addresses_data();
    void addresses();
    void fileNamesAndStyles_data();
    void fileNamesAndStyles();
};

namespace {

CsMessage message(const QJsonObject &json)
{
    return CsMessage::fromJson(json);
}

// A message with nothing but its time set, which is enough for the separator texts.
CsMessage at(const QString &createdAt)
{
    return message({{"created_at", createdAt}});
}

} // namespace

void MessageRulesTest::parsing_data()
{
    QTest::addColumn<QString>("text");
    // The fields shown for the time, "" when it does not parse.
    QTest::addColumn<QString>("fields");
    // True when the text names a zone, Z or an offset; such a time is held in UTC.
    QTest::addColumn<bool>("utc");

    QTest::newRow("date and time") << "2024-03-07 09:05:30" << "2024-03-07 09:05:30.000" << false;
    QTest::newRow("T and fraction") << "2024-03-07T09:05:30.1234" << "2024-03-07 09:05:30.123" << false;
    // The fraction is a decimal part, not a count of milliseconds: ",5" is 500 ms.
    QTest::newRow("comma fraction") << "2024-03-07T09:05:30,5" << "2024-03-07 09:05:30.500" << false;
    QTest::newRow("no dashes or colons") << "20240307T090530" << "2024-03-07 09:05:30.000" << false;
    QTest::newRow("date only") << "2024-03-07" << "2024-03-07 00:00:00.000" << false;
    QTest::newRow("hours only") << "2024-03-07 09" << "2024-03-07 09:00:00.000" << false;
    QTest::newRow("six-digit signed year") << "+002024-03-07 09:05" << "2024-03-07 09:05:00.000" << false;
    QTest::newRow("Z keeps its fields") << "2024-03-07T09:05:00Z" << "2024-03-07 09:05:00.000" << true;
    // The offset is taken away to get UTC: 01:05 minus 8 hours is 17:05 on the day before.
    QTest::newRow("offset shows UTC fields") << "2024-03-07T01:05:00+08:00" << "2024-03-06 17:05:00.000" << true;
    // A negative offset is added back, so 22:05 plus 5 h 30 min becomes 03:35 on the next day.
    QTest::newRow("negative offset without colon") << "2024-03-07T22:05-0530" << "2024-03-08 03:35:00.000" << true;
    QTest::newRow("offset hours only") << "2024-03-07T09:05+01" << "2024-03-07 08:05:00.000" << true;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("three-digit year") << "202-03-07" << "" << false;
    QTest::newRow("slashes") << "2024/03/07 09:05" << "" << false;
    QTest::newRow("month 13") << "2024-13-07" << "" << false;
    QTest::newRow("zone without time") << "2024-03-07Z" << "" << false;
    QTest::newRow("trailing text") << "2024-03-07 09:05 later" << "" << false;
    // Full-width digits must not pass as ASCII ones, though Unicode calls them digits.
    QTest::newRow("non-ASCII digits") << QStringLiteral("２０２４-03-07") << "" << false;
}

void MessageRulesTest::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, fields);
    QFETCH(bool, utc);
    const std::optional<QDateTime> time = parseMessageTime(text);
    // An empty fields column means that parsing must fail, so both outcomes share one table.
    QCOMPARE(time.has_value(), !fields.isEmpty());
    if (time) {
        QCOMPARE(time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), fields);
        // The same fields could still be held in the wrong zone, so the time spec is checked too.
        QCOMPARE(time->timeSpec() == Qt::UTC, utc);
    }
}

void MessageRulesTest::separators_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("separator");

    QTest::newRow("first message") << "" << "2024-03-07 09:05:00" << true;
    QTest::newRow("4 min 59 s later") << "2024-03-07 09:05:00" << "2024-03-07 09:09:59" << false;
    // The limit itself counts: exactly 5 minutes brings a separator, 4 min 59 s does not.
    QTest::newRow("5 min later") << "2024-03-07 09:05:00" << "2024-03-07 09:10:00" << true;
    // The distance counts in both directions, so messages out of order are separated as well.
    QTest::newRow("5 min earlier") << "2024-03-07 09:10:00" << "2024-03-07 09:05:00" << true;
    // The gap of 299.999 s stays below 300 s; rounding it to whole seconds would wrongly add a
    // separator.
    QTest::newRow("4 min 59.999 s earlier") << "2024-03-07 09:09:59.999" << "2024-03-07 09:05:00" << false;
    // Instants are compared, not the fields as written: 17:05 at +08:00 is 09:05 UTC, a gap of
    // zero.
    QTest::newRow("same instant in two zones") << "2024-03-07T09:05:00Z" << "2024-03-07T17:05:00+08:00" << false;
    QTest::newRow("previous unreadable") << "yesterday" << "2024-03-07 09:05:00" << true;
    // A message without a readable time of its own has nothing to show, whereas an unreadable
    // previous time brings a separator.
    QTest::newRow("current unreadable") << "2024-03-07 09:05:00" << "now" << false;
    QTest::newRow("current empty") << "" << "" << false;
}

void MessageRulesTest::separators()
{
    QFETCH(QString, previous);
    QFETCH(QString, current);
    QFETCH(bool, separator);
    // The current message comes first in the call, the reverse of the column order.
    QCOMPARE(hasSeparator(current, previous), separator);
}

void MessageRulesTest::timeFormat_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("shown");

    // Now is 2024-06-15 10:00 local time.
    QTest::newRow("today") << "2024-06-15 09:05:00" << "09:05";
    QTest::newRow("today, later than now") << "2024-06-15 23:59:59" << "23:59";
    // This is just 12 and a half hours before now, but the calendar day decides, not the time
    // elapsed.
    QTest::newRow("yesterday") << "2024-06-14 21:30" << QStringLiteral("昨天 21:30");
    QTest::newRow("two days ago") << "2024-06-13 21:30" << "06-13 21:30";
    QTest::newRow("this year") << "2024-03-07 09:05" << "03-07 09:05";
    QTest::newRow("tomorrow") << "2024-06-16 08:00" << "06-16 08:00";
    QTest::newRow("last year") << "2023-03-07 09:05" << "2023-03-07 09:05";
    QTest::newRow("year not padded") << "+000987-03-07 09:05" << "987-03-07 09:05";
    // 01:05 at +08:00 is 17:05 UTC on 14 June. That UTC date is set against the local date of now,
    // which makes it yesterday.
    QTest::newRow("zoned shows UTC fields") << "2024-06-15T01:05:00+08:00" << QStringLiteral("昨天 17:05");
}

void MessageRulesTest::timeFormat()
{
    QFETCH(QString, createdAt);
    QFETCH(QString, shown);
    // A fixed now keeps the expected texts independent of the day the test runs.
    const QDateTime now(QDate(2024, 6, 15), QTime(10, 0));
    const std::optional<QDateTime> time = parseMessageTime(createdAt);
    // Ends the row before the optional is read; dereferencing an empty one is undefined behaviour.
    QVERIFY(time);
    QCOMPARE(formatMsgTime(*time, now), shown);
}

void MessageRulesTest::separatorTextsAlongAConversation()
{
    // Each message is measured against its direct predecessor. 09:04 is 4 minutes after 09:00 and
    // gets no separator; the garbled one has no time to show; 09:06 follows an unreadable time and
    // gets one, though 09:04 was only 2 minutes earlier; 09:30 comes 24 minutes later.
    const QList<CsMessage> messages{at("2024-06-15 09:00"), at("2024-06-15 09:04"), at("garbled"),
                                    at("2024-06-15 09:06"), at("2024-06-15 09:30")};
    const QDateTime now(QDate(2024, 6, 15), QTime(10, 0));
    QStringList shown;
    for (qsizetype i = 0; i < messages.size(); ++i)
        shown.append(separatorText(messages, i, now).value_or(QStringLiteral("-")));
    QCOMPARE(shown, (QStringList{"09:00", "-", "-", "09:06", "09:30"}));
}

void MessageRulesTest::bubbleKinds_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<BubbleKind>("kind");

    // A recall outranks the sender and the content type, and its flag may be the number 1 or, as
    // in the next row, true.
    QTest::newRow("recalled beats system") << QJsonObject{{"sender_type", "system"}, {"is_recalled", 1}}
                                           << BubbleKind::Recalled;
    QTest::newRow("recalled image") << QJsonObject{{"content_type", "image"}, {"is_recalled", true}}
                                    << BubbleKind::Recalled;
    QTest::newRow("recalled service system") << QJsonObject{{"sender_type", "service"}, {"content_type", "system"},
                                                            {"is_recalled", 1}}
                                             << BubbleKind::Recalled;
    // The same message as in the row above without the recall flag: now the pair of service sender
    // and system type hides it.
    QTest::newRow("service system is hidden") << QJsonObject{{"sender_type", "service"}, {"content_type", "system"}}
                                              << BubbleKind::Hidden;
    // With a system sender the content type does not matter: even an image becomes a notice.
    QTest::newRow("system sender, image") << QJsonObject{{"sender_type", "system"}, {"content_type", "image"}}
                                          << BubbleKind::SystemNotice;
    // No sender_type is given here. The system content type hides a message from the service;
    // otherwise it falls back to text.
    QTest::newRow("user system type is text") << QJsonObject{{"content_type", "system"}} << BubbleKind::Text;
    QTest::newRow("shake") << QJsonObject{{"sender_type", "service"}, {"content_type", "shake"}} << BubbleKind::Shake;
    QTest::newRow("image") << QJsonObject{{"content_type", "image"}} << BubbleKind::Image;
    QTest::newRow("file") << QJsonObject{{"sender_type", "service"}, {"content_type", "file"}} << BubbleKind::File;
    QTest::newRow("text") << QJsonObject{{"content_type", "text"}} << BubbleKind::Text;
    QTest::newRow("unknown type") << QJsonObject{{"content_type", "video"}} << BubbleKind::Text;
    QTest::newRow("case matters") << QJsonObject{{"content_type", "Image"}} << BubbleKind::Text;
}

void MessageRulesTest::bubbleKinds()
{
    QFETCH(QJsonObject, json);
    QFETCH(BubbleKind, kind);
    QCOMPARE(bubbleKindOf(message(json)), kind);
}

void MessageRulesTest::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("spans");  // links marked with a leading "@"

    QTest::newRow("no link") << QStringLiteral("您好，请问有什么可以帮您？") << QStringList{QStringLiteral("您好，请问有什么可以帮您？")};
    // Empty text yields one empty span rather than no spans.
    QTest::newRow("empty") << "" << QStringList{""};
    // The full-width stop ends the link, while the ASCII dots in a.cn and x.zip stay in it.
    QTest::newRow("stops at 。") << QStringLiteral("下载：https://a.cn/x.zip。谢谢")
                                 << QStringList{QStringLiteral("下载："), "@https://a.cn/x.zip", QStringLiteral("。谢谢")};
    QTest::newRow("stops at ，") << QStringLiteral("http://a.cn/p?q=1，然后") << QStringList{"@http://a.cn/p?q=1", QStringLiteral("，然后")};
    QTest::newRow("stops at space") << "see https://a.cn/x now" << QStringList{"see ", "@https://a.cn/x", " now"};
    QTest::newRow("stops at ideographic space") << QStringLiteral("https://a.cn/x\u3000好")
                                                << QStringList{"@https://a.cn/x", QStringLiteral("\u3000好")};
    QTest::newRow("stops at <") << "<https://a.cn/x>" << QStringList{"<", "@https://a.cn/x", ">"};
    QTest::newRow("stops at 」") << QStringLiteral("「https://a.cn」") << QStringList{QStringLiteral("「"), "@https://a.cn", QStringLiteral("」")};
    QTest::newRow("two links") << "https://a.cn/1 and http://b.cn/2"
                               << QStringList{"@https://a.cn/1", " and ", "@http://b.cn/2"};
    // A new scheme does not end a link that is already running, so both addresses form one span.
    QTest::newRow("adjacent links") << "http://a.cnhttp://b.cn" << QStringList{"@http://a.cnhttp://b.cn"};
    // At least one character has to follow the slashes, and here a space comes first.
    QTest::newRow("scheme alone is no link") << "http:// x" << QStringList{"http:// x"};
    QTest::newRow("upper-case scheme is no link") << "HTTPS://a.cn" << QStringList{"HTTPS://a.cn"};
    QTest::newRow("ftp is no link") << "ftp://a.cn" << QStringList{"ftp://a.cn"};
    // The emoji takes two UTF-16 units; neither may end the link or be split from the other.
    QTest::newRow("emoji inside the address") << QStringLiteral("https://a.cn/😀x y")
                                              << QStringList{QStringLiteral("@https://a.cn/😀x"), " y"};
}

void MessageRulesTest::links()
{
    QFETCH(QString, text);
    QFETCH(QStringList, spans);
    QStringList found;
    // Marks links with "@" so that text, order and link flag can be compared as one list of
    // strings.
    for (const TextSpan &span : splitLinks(text))
        found.append(span.isLink ? QLatin1Char('@') + span.text : span.text);
    QCOMPARE(found, spans);
}

void MessageRulesTest::addresses_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("address");

    QTest::newRow("relative content") << QJsonObject{{"content", "/uploads/a.png"}}
                                      << "http://chat.example:3000/uploads/a.png";
    // One slash joins server and path, whether or not the path brings its own.
    QTest::newRow("relative without a slash") << QJsonObject{{"content", "uploads/a.png"}}
                                              << "http://chat.example:3000/uploads/a.png";
    // The letters http alone do not make an address absolute; a test for just that prefix would
    // leave this path without a host.
    QTest::newRow("relative, begins with http") << QJsonObject{{"content", "httpdocs/a.png"}}
                                                << "http://chat.example:3000/httpdocs/a.png";
    // A scheme other than http or https gives an empty address instead of being joined to the
    // server as if it were a path.
    QTest::newRow("not a web address") << QJsonObject{{"content", "javascript:alert(1)"}} << "";
    QTest::newRow("a file on this machine") << QJsonObject{{"content", "file:///etc/passwd"}} << "";
    QTest::newRow("absolute content") << QJsonObject{{"content", "https://cdn.example/a.png"}}
                                      << "https://cdn.example/a.png";
    QTest::newRow("extra url wins") << QJsonObject{{"content", "/old.png"}, {"extra_data", QJsonObject{{"url", "https://cdn.example/b.png"}}}}
                                    << "https://cdn.example/b.png";
    QTest::newRow("relative extra url") << QJsonObject{{"content", "x"}, {"extra_data", QJsonObject{{"url", "/b.png"}}}}
                                        << "http://chat.example:3000/b.png";
    // A url in extra_data that is empty or, as in the next row, not a string gives way to the
    // content.
    QTest::newRow("empty extra url ignored") << QJsonObject{{"content", "/a.png"}, {"extra_data", QJsonObject{{"url", ""}}}}
                                             << "http://chat.example:3000/a.png";
    QTest::newRow("non-string extra url ignored") << QJsonObject{{"content", "/a.png"}, {"extra_data", QJsonObject{{"url", 5}}}}
                                                  << "http://chat.example:3000/a.png";
    // extra_data may be an object or a text holding one; the url has to be found in both.
    QTest::newRow("extra data as JSON text") << QJsonObject{{"content", "/a.png"}, {"extra_data", R"({"url":"https://c.example/c.png"})"}}
                                             << "https://c.example/c.png";
}

void MessageRulesTest::addresses()
{
    QFETCH(QJsonObject, json);
    QFETCH(QString, address);
    // mediaAddress picks the raw address from the message, then resolveAddress completes a
    // relative one with the server or turns an unsuitable one into empty text. A row sees the
    // result of both steps together.
    QCOMPARE(resolveAddress(mediaAddress(message(json)), QStringLiteral("http://chat.example:3000")), address);
}

void MessageRulesTest::fileNamesAndStyles_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileIcon>("icon");
    QTest::addColumn<quint32>("colour");

    // The stored name in content differs from the names the rows add, so the result shows which
    // source was used.
    const auto withExtra = [](const QJsonObject &extra) {
        return QJsonObject{{"content_type", "file"}, {"content", "/files/stored-123.bin"}, {"extra_data", extra}};
    };
    // The name sources have a rank: original_name, then filename, then the last part of the
    // address. The extension is matched without regard to case, so .PDF gives the Pdf icon.
    QTest::newRow("original name") << withExtra({{"original_name", "合同.PDF"}, {"filename", "x.zip"}})
                                   << QStringLiteral("合同.PDF") << FileIcon::Pdf << quint32(0xFFF44336);
    QTest::newRow("filename fallback") << withExtra({{"filename", "report.docx"}}) << "report.docx"
                                       << FileIcon::Document << quint32(0xFF2B579A);
    QTest::newRow("empty original name falls through") << withExtra({{"original_name", ""}, {"filename", "t.csv"}})
                                                       << "t.csv" << FileIcon::Table << quint32(0xFF217346);
    QTest::newRow("last segment of the address") << withExtra({}) << "stored-123.bin" << FileIcon::Generic
                                                 << quint32(0xFF1976D2);
    // With no name given, the url in extra_data comes before the content here too: setup.EXE, not
    // stored-123.bin.
    QTest::newRow("last segment of extra url") << withExtra({{"url", "https://cdn.example/d/setup.EXE"}})
                                               << "setup.EXE" << FileIcon::Terminal << quint32(0xFF607D8B);
    QTest::newRow("no dot is generic") << withExtra({{"original_name", "pdf"}}) << "pdf" << FileIcon::Generic
                                       << quint32(0xFF1976D2);
    // Just the text after the last dot counts: 7z makes this an archive in spite of the .pdf
    // before it.
    QTest::newRow("last dot decides") << withExtra({{"original_name", "a.pdf.7z"}}) << "a.pdf.7z"
                                      << FileIcon::Archive << quint32(0xFFFFA000);
    QTest::newRow("slides") << withExtra({{"original_name", "a.pptx"}}) << "a.pptx" << FileIcon::Slides
                            << quint32(0xFFD04423);
    QTest::newRow("audio") << withExtra({{"original_name", "a.flac"}}) << "a.flac" << FileIcon::Audio
                           << quint32(0xFF9C27B0);
    QTest::newRow("video") << withExtra({{"original_name", "a.mkv"}}) << "a.mkv" << FileIcon::Video
                           << quint32(0xFF673AB7);
    QTest::newRow("trailing dot") << withExtra({{"original_name", "a."}}) << "a." << FileIcon::Generic
                                  << quint32(0xFF1976D2);
}

void MessageRulesTest::fileNamesAndStyles()
{
    QFETCH(QJsonObject, json);
    QFETCH(QString, name);
    QFETCH(FileIcon, icon);
    QFETCH(quint32, colour);
    QCOMPARE(fileName(message(json)), name);
    // The style is worked out from the name alone; the message plays no part in it.
    QCOMPARE(fileStyle(name), (FileStyle{icon, colour}));
}

QTEST_GUILESS_MAIN(MessageRulesTest)
#include "tst_message_rules.moc"
