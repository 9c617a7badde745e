/*
 * Checks the header readers that downloads rely on, and then the HEAD probe that gathers such
 * headers from a server. The readers are plain functions driven by data tables, and a value they
 * refuse comes back as an empty optional or, for a digest, an empty byte array. The probe runs
 * against a local fake server, or against a closed port, and must deliver a filled-in set of facts
 * in each case, including when no answer arrives.
 */
#include "core/async_test_support.h"
#include "core/download/download_headers.h"
#include "core/download/remote_file.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;

// Makes the optional usable as a column type in the data tables, where nullopt stands for a
// refused or unknown value.
Q_DECLARE_METATYPE(std::optional<qint64>)

// The HEAD look-up and the strict readers of the headers a download depends on.
class RemoteFileTest : public QObject
{
    Q_OBJECT
private slots:
    void contentRange_data();
    void contentRange();
    void length_data();
    void length();
    void checkedSum_data();
    void checkedSum();
    void announcedSha256_data();
    void announcedSha256();
    void probe_data();
    void probe();
};

void RemoteFileTest::contentRange_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("total");

    QTest::newRow("range and total") << QByteArray("bytes 10-19/100") << true << qint64(10) << qint64(19) << qint64(100);
    // A total given as * is valid and reported as -1, so callers must not take the field for a
    // size without checking it.
    QTest::newRow("unknown total") << QByteArray("bytes 10-19/*") << true << qint64(10) << qint64(19) << qint64(-1);
    // The form sent with status 416 has no range, only the total; first and last are then both -1.
    QTest::newRow("416 form") << QByteArray("bytes */100") << true << qint64(-1) << qint64(-1) << qint64(100);
    QTest::newRow("unit without case") << QByteArray(" Bytes 0-0/1 ") << true << qint64(0) << qint64(0) << qint64(1);
    // Positions count from 0, so the last byte of a file with the maximum size sits at that size
    // minus one. Both numbers still fit and must be accepted.
    QTest::newRow("largest qint64") << QByteArray("bytes 0-9223372036854775806/9223372036854775807") << true
                                    << qint64(0) << qint64(9223372036854775806) << qint64(9223372036854775807);
    // One more than the largest qint64. It must be refused rather than wrapped to a negative
    // total.
    QTest::newRow("total beyond qint64") << QByteArray("bytes 0-9/9223372036854775808") << false << qint64(0)
                                         << qint64(0) << qint64(0);
    QTest::newRow("first beyond qint64") << QByteArray("bytes 99999999999999999999-1/5") << false << qint64(0)
                                         << qint64(0) << qint64(0);
    QTest::newRow("negative") << QByteArray("bytes -5-9/10") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("last before first") << QByteArray("bytes 9-5/10") << false << qint64(0) << qint64(0) << qint64(0);
    // Bytes 0 to 10 are eleven bytes, one more than the total of 10, so last must stay below the
    // total.
    QTest::newRow("last at the total") << QByteArray("bytes 0-10/10") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("nothing known") << QByteArray("bytes */*") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("other unit") << QByteArray("items 0-1/2") << false << qint64(0) << qint64(0) << qint64(0);
    // Qt's own number conversion accepts a leading plus, so digits have to be checked separately
    // for this to be refused.
    QTest::newRow("sign") << QByteArray("bytes +1-2/3") << false << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << qint64(0) << qint64(0);
}

void RemoteFileTest::contentRange()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    const auto range = download_headers::parseContentRange(header);
    QCOMPARE(range.has_value(), valid);
    // Refused headers have no fields to read. The zeros in their rows only fill the columns and
    // are not compared.
    if (!valid)
        return;
    QTEST(range->first, "first");
    QTEST(range->last, "last");
    QTEST(range->total, "total");
}

void RemoteFileTest::length_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<std::optional<qint64>>("length");
    // Surrounding blanks are tolerated, but the rest must be decimal digits only; signs and a hex
    // prefix are refused below.
    QTest::newRow("digits") << QByteArray(" 2000 ") << std::optional<qint64>(2000);
    // Zero is a real length and must stay distinct from nullopt.
    QTest::newRow("zero") << QByteArray("0") << std::optional<qint64>(0);
    QTest::newRow("beyond qint64") << QByteArray("9223372036854775808") << std::optional<qint64>();
    QTest::newRow("negative") << QByteArray("-1") << std::optional<qint64>();
    QTest::newRow("plus") << QByteArray("+1") << std::optional<qint64>();
    QTest::newRow("hex") << QByteArray("0x10") << std::optional<qint64>();
    QTest::newRow("empty") << QByteArray() << std::optional<qint64>();
}

void RemoteFileTest::length()
{
    QFETCH(QByteArray, header);
    QTEST(download_headers::parseLength(header), "length");
}

void RemoteFileTest::checkedSum_data()
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<std::optional<qint64>>("total");   // nullopt: the size is not known
    QTest::newRow("plain") << qint64(5) << qint64(7) << std::optional<qint64>(12);
    // 1 + (max - 1) lands exactly on the maximum and is still valid; the next row adds 2 to max -
    // 1 and goes one beyond it.
    QTest::newRow("up to the top") << qint64(1) << kMax - 1 << std::optional<qint64>(kMax);
    QTest::newRow("offset near the top") << kMax - 1 << qint64(2) << std::optional<qint64>();
    QTest::newRow("one past the top") << qint64(1) << kMax << std::optional<qint64>();
    QTest::newRow("both at the top") << kMax << kMax << std::optional<qint64>();
    // A negative operand makes the total unknown even where the plain sum, here 0, would fit.
    QTest::newRow("negative length") << qint64(1) << qint64(-1) << std::optional<qint64>();
    QTest::newRow("negative start") << qint64(-1) << qint64(1) << std::optional<qint64>();
}

// A resumed answer's total is start + Content-Length; it must never wrap.
void RemoteFileTest::checkedSum()
{
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QTEST(download_headers::checkedSum(start, length), "total");
}

void RemoteFileTest::announcedSha256_data()
{
    // The raw 32 bytes are what the reader must return; the headers carry them as base64. The
    // second hash differs, so a row using both shows which header was believed.
    const QByteArray sha = QCryptographicHash::hash("file", QCryptographicHash::Sha256);
    const QByteArray b64 = sha.toBase64();
    const QByteArray other = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toBase64();
    QTest::addColumn<QByteArray>("reprDigest");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<QByteArray>("expected");

    // Repr-Digest wraps its base64 in colons, whereas the older Digest header carries it bare.
    // Each form is accepted only in its own header, as the row without colons shows.
    QTest::newRow("Repr-Digest") << "sha-256=:" + b64 + ':' << QByteArray() << sha;
    QTest::newRow("Repr-Digest, name without case") << "SHA-256=:" + b64 + ':' << QByteArray() << sha;
    QTest::newRow("Repr-Digest among others") << "sha-512=:AAAA:, sha-256=:" + b64 + ':' << QByteArray() << sha;
    // The two headers contradict each other here, and Repr-Digest has to win.
    QTest::newRow("Repr-Digest beats Digest") << "sha-256=:" + b64 + ':' << "SHA-256=" + other << sha;
    QTest::newRow("Digest") << QByteArray() << "SHA-256=" + b64 << sha;
    QTest::newRow("Digest, name without case") << QByteArray() << "md5=AAAA, sha-256=" + b64 << sha;
    QTest::newRow("Repr-Digest without colons") << "sha-256=" + b64 << QByteArray() << QByteArray();
    // Qt's default base64 decoding skips characters outside the alphabet, so the value after !!
    // would still decode to the right hash. Expecting nothing here demands strict decoding.
    QTest::newRow("bad base64") << "sha-256=:!!" + b64 + ':' << QByteArray("SHA-256=%%%") << QByteArray();
    // AAAA is valid base64 but decodes to 3 bytes, not the 32 of a SHA-256.
    QTest::newRow("wrong length") << QByteArray("sha-256=:AAAA:") << QByteArray("SHA-256=AAAA") << QByteArray();
    QTest::newRow("only other algorithms") << QByteArray("sha-512=:AAAA:") << QByteArray("MD5=AAAA") << QByteArray();
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray();
}

void RemoteFileTest::announcedSha256()
{
    QFETCH(QByteArray, reprDigest);
    QFETCH(QByteArray, digest);
    QTEST(download_headers::announcedSha256(reprDigest, digest), "expected");
}

void RemoteFileTest::probe_data()
{
    QTest::addColumn<int>("kind");   // 0 answer, 1 404 naming the file, 2 stall, 3 nobody listening
    QTest::newRow("answer") << 0;
    QTest::newRow("404 that names the file") << 1;
    QTest::newRow("no answer in time") << 2;
    QTest::newRow("connection refused") << 3;
}

void RemoteFileTest::probe()
{
    QFETCH(int, kind);
    FakeHttpServer server;
    CannedReply reply;
    // The 200 and the 404 carry the same headers, so the checks below can show that a failed
    // answer's headers are still recorded.
    reply.headers = {{"Content-Disposition", "attachment; filename=\"a.exe\""},
                     {"ETag", "\"t1\""},
                     {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                     {"Repr-Digest", "sha-256=:" + QCryptographicHash::hash("x", QCryptographicHash::Sha256).toBase64() + ':'}};
    // The length can be announced without sending a body because a HEAD answer has none.
    reply.contentLength = 123456;
    if (kind == 1)
        reply.status = 404;
    // For the refused case this reply stays unused, as the URL below leads to a port where nobody
    // listens.
    server.enqueue(kind == 2 ? CannedReply::stall() : reply);
    const QUrl url = kind == 3 ? QUrl(QStringLiteral("http://127.0.0.1:%1/a").arg(async_test::closedPort()))
                               : QUrl(server.url(QStringLiteral("a")));

    RequestScope network;
    const auto facts = async_test::complete(RemoteFile::probe(network, url, 300ms));
    // Only shows that the probe finished. Failures are reported inside the facts, not by a missing
    // result.
    QVERIFY(facts.has_value());
    if (kind <= 1) {
        QCOMPARE(server.requests().first().method, QByteArray("HEAD"));
        // Without this header Qt offers compression, and the announced length could then be that
        // of the compressed form instead of the file.
        QCOMPARE(server.requests().first().header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(facts->status, kind == 0 ? 200 : 404);
        QCOMPARE(facts->ok, kind == 0);
        QCOMPARE(facts->errorText.isEmpty(), kind == 0);
        QCOMPARE(facts->contentLength, std::optional<QByteArray>("123456"));
        // The raw Content-Length of a 404 is kept, but size() withholds it, since it does not
        // describe the wanted file.
        QCOMPARE(facts->size(), kind == 0 ? std::optional<qint64>(123456) : std::nullopt);
        QCOMPARE(facts->contentDisposition, std::optional<QByteArray>("attachment; filename=\"a.exe\""));
        QCOMPARE(facts->etag, QByteArray("\"t1\""));
        QCOMPARE(facts->lastModified, QByteArray("Mon, 01 Jan 2024 00:00:00 GMT"));
        QCOMPARE(facts->sha256, QCryptographicHash::hash("x", QCryptographicHash::Sha256));
        return;
    }
    // Status 0 means no HTTP answer arrived; timedOut then separates a silent server from a
    // refused connection.
    QCOMPARE(facts->status, 0);
    QVERIFY(!facts->ok);
    QCOMPARE(facts->timedOut, kind == 2);
    // The first text contains the limit passed to the probe, so changing 300ms above means
    // changing it here too.
    QCOMPARE(facts->errorText, kind == 2 ? QStringLiteral("连接超时 (300 毫秒内没有响应)")
                                         : QStringLiteral("Connection refused"));
    QVERIFY(!facts->contentLength && !facts->contentDisposition && !facts->size());
}

QTEST_GUILESS_MAIN(RemoteFileTest)
#include "tst_remote_file.moc"
