// What a link from the chat points at: the three look-ups against a server over loopback, the extension
// list and the size text.
#include "core/async_test_support.h"
#include "core/chat/download_probe.h"
#include "core/fake_http_server.h"
#include "core/net/request_scope.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;

// Checks how download_probe decides whether a URL is a download, and under which name and size.
// Table rows hold canned replies for HEAD and GET; a FakeHttpServer hands them out by method, and
// the test compares the probe's result and the recorded requests with the row. The extension and
// size text checks call plain functions and need no server. Each network test builds its own
// RequestScope, so no state passes between them. The metatype lets a CannedReply be a column of
// test data.
Q_DECLARE_METATYPE(CannedReply)

namespace {

// The length is kept apart from the body, so a HEAD reply can announce 1234 bytes and carry none.
// An empty contentType leaves the header out altogether.
CannedReply answer(int status, QByteArray contentType, HttpHeaders more = {}, qint64 length = -1, QByteArray body = {})
{
    CannedReply reply;
    reply.status = status;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    reply.headers.append(more);
    reply.body = std::move(body);
    reply.contentLength = length;
    return reply;
}

// The value goes out as written, so each row controls its own quoting and percent-encoding.
HttpHeaders disposition(QByteArray value)
{
    return {{"Content-Disposition", std::move(value)}};
}

DownloadProbeTiming shortTiming()
{
    return {2000ms, 2000ms, 2000ms};
}

} // namespace

class DownloadProbeTest : public QObject
{
    Q_OBJECT
private slots:
    void lookUps_data();
    void lookUps();
    void firstByteLookUpStopsAtTheHeaders();
    void unreachableServerIsNoDownload();
    void fileExtension_data();
    void fileExtension();
    void fileSizeText_data();
    void fileSizeText();
};

void DownloadProbeTest::lookUps_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<CannedReply>("head");
    QTest::addColumn<CannedReply>("get");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("isDownload");
    // The requests expected, in order: "HEAD" alone means the look-up was settled without the
    // ranged GET.
    QTest::addColumn<QString>("methods");

    // Stands as the GET reply in rows that HEAD must settle; a stray GET would show up in the
    // methods column.
    const CannedReply none = answer(404, "text/plain", {}, -1, "not here");
    const CannedReply refused = answer(405, "text/plain", {}, -1, "no HEAD");
    const CannedReply page = answer(200, "text/html; charset=utf-8", {}, -1, "<html></html>");

    // The extension alone makes it a download; the failed HEAD only costs the size, which stays 0.
    QTest::newRow("known extension, HEAD fails") << "/files/setup.exe" << answer(500, "text/plain", {}, -1, "boom")
                                                 << none << "setup.exe" << qint64(0) << true << "HEAD";
    QTest::newRow("known extension, size from HEAD")
        << "/files/%E5%AE%89%E8%A3%85.zip" << answer(200, "application/octet-stream", {}, 1234) << none << "安装.zip"
        << qint64(1234) << true << "HEAD";
    QTest::newRow("known extension in upper case, query ignored")
        << "/get/Report.PDF?token=1" << answer(200, "application/pdf", {}, 99) << none << "Report.PDF" << qint64(99)
        << true << "HEAD";
    // One byte over 500 * 1048576 = 524288000: the size is reported as it is, neither cut to the
    // limit nor dropped.
    QTest::newRow("known extension over the limit, size as announced")
        << "/files/huge.iso" << answer(200, "application/octet-stream", {}, 524288001) << none << "huge.iso"
        << qint64(524288001) << true << "HEAD";
    // The disposition outweighs text/plain, and its name replaces the URL's last segment.
    QTest::newRow("attachment") << "/dl/attach" << answer(200, "text/plain", disposition("attachment; filename=\"report.bin\""), 10)
                                << none << "report.bin" << qint64(10) << true << "HEAD";
    // Percent-encoding is undone even inside a quoted filename.
    QTest::newRow("quoted a%20b.zip") << "/dl/spaced"
                                      << answer(200, "text/plain", disposition("attachment; filename=\"a%20b.zip\""))
                                      << none << "a b.zip" << qint64(0) << true << "HEAD";
    // filename* still marks an attachment but gives no name here, so the fallback "download" is
    // used.
    QTest::newRow("filename* only") << "/dl/star"
                                    << answer(200, "text/plain", disposition("attachment; filename*=UTF-8''x.zip"), 5)
                                    << none << "download" << qint64(5) << true << "HEAD";
    // Decodes to ../../evil.exe, of which only the last part may stay. Decoding has to come before
    // the cut: until then the value holds no slash to cut at.
    QTest::newRow("name leading out of the folder")
        << "/dl/escape" << answer(200, "", disposition("attachment; filename=\"..%2F..%2Fevil.exe\"")) << none
        << "evil.exe" << qint64(0) << true << "HEAD";
    // Windows reserves CON whatever extension follows it, so the name gives way to the fallback.
    QTest::newRow("name Windows keeps for a device") << "/dl/device"
                                                     << answer(200, "", disposition("attachment; filename=con.txt"))
                                                     << none << "download" << qint64(0) << true << "HEAD";
    QTest::newRow("MIME prefix without extension") << "/dl/blob" << answer(200, "application/x-msdownload") << none
                                                   << "download" << qint64(0) << true << "HEAD";
    // The type has to match regardless of case and with its parameters set aside.
    QTest::newRow("office document type with parameters")
        << "/dl/sheet"
        << answer(200, "Application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; charset=binary", {}, 7)
        << none << "download" << qint64(7) << true << "HEAD";
    QTest::newRow("other binary with a length") << "/dl/song" << answer(200, "audio/mpeg", {}, 4096) << none
                                                << "download" << qint64(4096) << true << "HEAD";
    QTest::newRow("html page falls through to the browser") << "/dl/page" << page << page << QString() << qint64(0)
                                                            << false << "HEAD,GET";
    // A length makes audio/mpeg a file in the row above, but not JSON.
    QTest::newRow("json with a length is no file") << "/dl/api" << answer(200, "application/json", {}, 30)
                                                   << answer(200, "application/json", {}, -1, "{}") << QString()
                                                   << qint64(0) << false << "HEAD,GET";
    // The status counts before the headers: neither the zip type nor the attachment makes a 404 a
    // file, on HEAD or on GET.
    QTest::newRow("attachment on an error page is no file")
        << "/dl/gone" << answer(404, "application/zip", disposition("attachment; filename=\"x.zip\""), 9)
        << answer(404, "application/zip", disposition("attachment; filename=\"x.zip\""), -1, "x") << QString()
        << qint64(0) << false << "HEAD,GET";
    // The size is the total after the slash in Content-Range, not the single byte of the body.
    QTest::newRow("206 video/mp4 after a refused HEAD")
        << "/dl/video" << refused
        << answer(206, "video/mp4", {{"Content-Range", "bytes 0-0/1048576"}}, -1, "v") << "download" << qint64(1048576)
        << true << "HEAD,GET";
    // A total of * leaves the size at 0, yet the partial answer still counts as a download, even
    // without a type.
    QTest::newRow("206 with an unknown total") << "/dl/stream" << refused
                                               << answer(206, "", {{"Content-Range", "bytes 0-0/*"}}, -1, "v")
                                               << "download" << qint64(0) << true << "HEAD,GET";
    QTest::newRow("attachment only on the ranged answer")
        << "/dl/late" << refused << answer(200, "text/plain", disposition("attachment; filename=notes.txt"), -1, "n")
        << "notes.txt" << qint64(0) << true << "HEAD,GET";
    // The counterpart of the video row: a partial answer with a known total stays a page when its
    // type is text.
    QTest::newRow("206 text is a page") << "/dl/text" << answer(200, "text/plain")
                                        << answer(206, "text/plain", {{"Content-Range", "bytes 0-0/50"}}, -1, "t")
                                        << QString() << qint64(0) << false << "HEAD,GET";
}

void DownloadProbeTest::lookUps()
{
    QFETCH(QString, path);
    QFETCH(CannedReply, head);
    QFETCH(CannedReply, get);

    FakeHttpServer server;
    server.setHandler([&](const RecordedRequest &request) { return request.method == "HEAD" ? head : get; });
    RequestScope network;
    // The rows' paths start with a slash, while server.url() is given paths without one, so it is
    // taken off here.
    const auto probe = async_test::complete(
        download_probe::detectDownloadUrl(network, server.url(path.mid(1)), shortTiming()));
    // Stops the test before the result is dereferenced, in case the look-up delivered none.
    QVERIFY(probe);
    QTEST(probe->fileName, "fileName");
    QTEST(probe->fileSize, "fileSize");
    QTEST(probe->isDownload, "isDownload");

    QStringList methods;
    for (const RecordedRequest &request : server.requests()) {
        methods.append(QString::fromLatin1(request.method));
        if (request.method == "HEAD") {
            QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0"));
        } else {
            // Both ends of a byte range are inclusive, so 0-0 asks for exactly one byte.
            QCOMPARE(request.header("Range"), QByteArray("bytes=0-0"));
            QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
        }
    }
    QTEST(methods.join(QLatin1Char(',')), "methods");
}

// A server that ignores the range would send the whole file: the look-up leaves after the headers.
void DownloadProbeTest::firstByteLookUpStopsAtTheHeaders()
{
    const QByteArray body(4 * 1024 * 1024, 'x');
    FakeHttpServer server;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.method == "HEAD")
            return answer(405, "text/plain", {}, -1, "no");
        CannedReply whole = answer(200, "text/html", {}, -1, body);
        // 4 MiB in 64 KiB chunks is 64 chunks, about 1.3 s at 20 ms each. That is within the 2 s
        // limits of shortTiming(), so a timeout would not cut the transfer short in the probe's
        // place.
        whole.chunkSize = 64 * 1024;
        whole.chunkInterval = 20ms;
        return whole;
    });
    RequestScope network;
    const auto probe = async_test::complete(download_probe::detectDownloadUrl(network, server.url("page"), shortTiming()));
    QVERIFY(probe);
    QVERIFY(!probe->isDownload);
    // Waits until the connection has closed, so that the byte count read next no longer grows.
    QTRY_COMPARE(server.openConnections(), 0);
    // Half the body leaves room for chunks sent before the server notices that the client has
    // gone.
    QVERIFY2(server.bytesSent() < body.size() / 2, qPrintable(QString::number(server.bytesSent())));
}

void DownloadProbeTest::unreachableServerIsNoDownload()
{
    RequestScope network;
    // The path has no extension, so the URL alone cannot settle the answer and the failing
    // connection decides.
    const QString url = QStringLiteral("http://127.0.0.1:%1/dl/x").arg(async_test::closedPort());
    const auto probe = async_test::complete(download_probe::detectDownloadUrl(network, url, shortTiming()));
    // A failed connection must still deliver a result, one that says "no download".
    QVERIFY(probe);
    QVERIFY(!probe->isDownload);
    QCOMPARE(probe->fileSize, qint64(0));
}

// Only the text after the last dot of the path's last segment counts: a.tar.gz is judged by gz,
// and v1.zip/readme has no extension at all.
void DownloadProbeTest::fileExtension_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("exe") << "https://h/setup.exe" << true;
    QTest::newRow("upper case") << "https://h/SETUP.EXE" << true;
    QTest::newRow("last of two") << "https://h/a.tar.gz" << true;
    QTest::newRow("long one") << "https://h/fix.diagcab" << true;
    QTest::newRow("woff2") << "https://h/font.woff2" << true;
    QTest::newRow("query not read") << "https://h/page?f=a.zip" << false;
    QTest::newRow("fragment not read") << "https://h/page#a.zip" << false;
    QTest::newRow("dot in a folder only") << "https://h/v1.zip/readme" << false;
    QTest::newRow("dot at the end") << "https://h/file." << false;
    QTest::newRow("web page") << "https://h/index.html" << false;
    QTest::newRow("no path") << "https://h" << false;
    // The bracket of the IPv6 host is never closed, so the URL is invalid and must give false.
    QTest::newRow("not an address") << "http://[::1" << false;
}

void DownloadProbeTest::fileExtension()
{
    QFETCH(QString, url);
    QTEST(download_probe::isFileExtension(url), "isFile");
}

// Units are steps of 1024. Bytes are shown without decimals, KB and MB with one, GB with two.
void DownloadProbeTest::fileSizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0B";
    QTest::newRow("below a KB") << qint64(1023) << "1023B";
    QTest::newRow("one KB") << qint64(1024) << "1.0KB";
    QTest::newRow("1536") << qint64(1536) << "1.5KB";
    // The unit is chosen from the byte count before rounding: 1048575 / 1024 = 1023.999, which
    // prints as 1024.0KB and does not move up to 1.0MB.
    QTest::newRow("just below a MB") << qint64(1048575) << "1024.0KB";
    QTest::newRow("one MB") << qint64(1048576) << "1.0MB";
    QTest::newRow("the limit") << qint64(524288000) << "500.0MB";
    QTest::newRow("just below a GB") << qint64(1073741823) << "1024.0MB";
    QTest::newRow("one GB") << qint64(1073741824) << "1.00GB";
    QTest::newRow("1.5 GB") << qint64(1610612736) << "1.50GB";
}

void DownloadProbeTest::fileSizeText()
{
    QFETCH(qint64, bytes);
    QTEST(download_probe::formatFileSize(bytes), "text");
}

// Provides a QCoreApplication, whose event loop the network tests need, without requiring a
// display.
QTEST_GUILESS_MAIN(DownloadProbeTest)
#include "tst_download_probe.moc"
