/*
 * Checks how CsMessage::fromJson() reads a message object: defaults for absent members, the two
 * forms of extra_data, and which values mark a message as recalled. Rows hold JSON text, which
 * parsed() turns into the object handed to fromJson(); the slots then compare the getters. No
 * server or event loop takes part.
 */
#include "core/chat/cs_message.h"

#include <QJsonDocument>
#include <QTest>

class CsMessageTest : public QObject
{
    Q_OBJECT
private slots:
    void fromJson_data();
    void fromJson();
    void extraData_data();
    void extraData();
    void recalled_data();
    void recalled();
};

namespace {

// Malformed text or a top level that is not an object gives an empty object without complaint, so
// a typing error in a row would quietly test "{}" instead.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

void CsMessageTest::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<bool>("fromService");

    // The id is 2^53 + 1, the first whole number a double cannot hold; read through a double it
    // would become 9007199254740992.
    QTest::newRow("every member") << QByteArray(R"({"id":9007199254740993,"sender_type":"service","content_type":"image",
        "content":"您好，请问有什么可以帮您？","created_at":"2024-05-01T12:00:00Z","is_recalled":0})")
                                  << Q_INT64_C(9007199254740993) << "service" << "image"
                                  << QStringLiteral("您好，请问有什么可以帮您？") << "2024-05-01T12:00:00Z" << true;
    QTest::newRow("no members") << QByteArray("{}") << Q_INT64_C(0) << "user" << "text" << "" << "" << false;
    // Null must act like an absent member, so the same defaults apply as in the row above: "user",
    // "text" and empty strings.
    QTest::newRow("null members")
        << QByteArray(R"({"id":null,"sender_type":null,"content_type":null,"content":null,"created_at":null})")
        << Q_INT64_C(0) << "user" << "text" << "" << "" << false;
    QTest::newRow("system notice") << QByteArray(R"({"id":3,"sender_type":"system","content_type":"system"})")
                                   << Q_INT64_C(3) << "system" << "system" << "" << "" << false;
    // Nothing is normalised, and the comparison is case-sensitive: "Service" is kept but does not
    // count as coming from the service.
    QTest::newRow("unknown types kept as sent") << QByteArray(R"({"sender_type":"Service","content_type":"video"})")
                                                << Q_INT64_C(0) << "Service" << "video" << "" << "" << false;
}

void CsMessageTest::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(QString, senderType);
    QFETCH(QString, contentType);
    QFETCH(QString, content);
    QFETCH(QString, createdAt);
    QFETCH(bool, fromService);

    const CsMessage message = CsMessage::fromJson(parsed(json));
    QCOMPARE(message.id(), id);
    QCOMPARE(message.senderType(), senderType);
    QCOMPARE(message.contentType(), contentType);
    QCOMPARE(message.content(), content);
    QCOMPARE(message.createdAt(), createdAt);
    QCOMPARE(message.isFromService(), fromService);
    // No row sets a recall value other than 0 or any extra_data, so these two hold for all of
    // them.
    QVERIFY(!message.isRecalled());
    QVERIFY(message.extraData().isEmpty());
}

void CsMessageTest::extraData_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("extraData");   // the expected map, as compact JSON

    const QByteArray file = R"({"url":"/uploads/a b.pdf","original_name":"报价单.pdf","size":12})";
    QTest::newRow("object") << QByteArray(R"({"extra_data":)" + file + "}") << file;
    // Once the outer JSON is read, the string's content is the same object as in the row above, so
    // both must give the same map.
    QTest::newRow("object as a string")
        << QByteArray(R"({"extra_data":"{\"url\":\"/uploads/a b.pdf\",\"original_name\":\"报价单.pdf\",\"size\":12}"})")
        << file;
    QTest::newRow("string, not JSON") << QByteArray(R"({"extra_data":"{url: x}"})") << QByteArray("{}");
    // Valid JSON inside the string is not enough; it has to be an object. Otherwise the map is
    // empty, as for unreadable text.
    QTest::newRow("string holding an array") << QByteArray(R"({"extra_data":"[1,2]"})") << QByteArray("{}");
    QTest::newRow("string holding a string") << QByteArray(R"({"extra_data":"\"x\""})") << QByteArray("{}");
    QTest::newRow("empty string") << QByteArray(R"({"extra_data":""})") << QByteArray("{}");
    QTest::newRow("number") << QByteArray(R"({"extra_data":5})") << QByteArray("{}");
    QTest::newRow("array") << QByteArray(R"({"extra_data":[{"url":"x"}]})") << QByteArray("{}");
    QTest::newRow("null") << QByteArray(R"({"extra_data":null})") << QByteArray("{}");
}

void CsMessageTest::extraData()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, extraData);

    // Both sides are compared as objects, so key order and spacing do not matter.
    QCOMPARE(CsMessage::fromJson(parsed(json)).extraData(), parsed(extraData));
}

// Only true and the number 1 count as recalled. 1.0 is the same JSON number as 1, while 2 and the
// quoted forms are not accepted.
void CsMessageTest::recalled_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("recalled");

    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("1.0") << QByteArray("1.0") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("text 1") << QByteArray(R"("1")") << false;
    QTest::newRow("text true") << QByteArray(R"("true")") << false;
    QTest::newRow("null") << QByteArray("null") << false;
}

void CsMessageTest::recalled()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, recalled);

    // The value is pasted in unquoted, so its JSON type is kept: the row "text 1" becomes
    // {"is_recalled":"1"}, the row "1" becomes {"is_recalled":1}.
    QCOMPARE(CsMessage::fromJson(parsed(R"({"is_recalled":)" + value + "}")).isRecalled(), recalled);
}

QTEST_GUILESS_MAIN(CsMessageTest)
#include "tst_cs_message.moc"
