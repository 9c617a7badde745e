// "保存图片" from the chat: the file name, the cache, the folder and the message bars, against a real
// HTTP server on loopback and real files. The cache is the program's one, so each case has paths of its own.
#include "core/chat/network_image_cache.h"
#include "pages/chat/image_saver.h"
#include "pages/chat_fakes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Bar = FakeChatView::BarKind;

// Lets a whole reply be a column of test data. It has to stand outside the unnamed namespace and
// before the first addColumn<CannedReply>.
Q_DECLARE_METATYPE(CannedReply)

namespace {

// The PNG signature followed by plain text: enough to be recognised as a PNG by its first bytes,
// though no decoder could show it.
const QByteArray kPicture = QByteArrayLiteral("\x89PNG\r\n\x1a\n-a-picture");

// A file that cannot be opened gives "<missing>" and not an empty array, so a missing file and an
// empty one look different in a failed comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY returns from this helper only. The test is marked as failed, but the calling
    // function carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Saves `url` with the user picking `folder` and waits for the saver to be done.
bool save(FakeChatView &view, const QString &url, const std::optional<QString> &folder)
{
    // std::nullopt stands for a user who cancels the picker.
    view.nextFolder = folder;
    ImageSaver saver(view);
    QSignalSpy finished(&saver, &ImageSaver::finished);
    saver.save(url);
    // The signal may already have come during save(), when no download was needed, and wait() sees
    // only later ones. Hence the look at the count first.
    return finished.size() == 1 || finished.wait(5000);
}

QString saved(const QString &path)
{
    // The bar shows the path as the system writes it, with backslashes on Windows, while the tests
    // build their paths with slashes.
    return image_saving::kSavedPrefix + QDir::toNativeSeparators(path);
}

} // namespace

// fileNames checks the naming function alone. The other tests save for real and compare what is on
// disk, what the server was asked and which bars were shown. The last one goes through the page
// state, because it is the end of that object that must stop the save.
class ImageSavingTest : public QObject
{
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void cachedPictureSendsNoRequest();
    void downloadsWhatTheChatHasNotShown();
    void namedAfterTheirFormat_data();
    void namedAfterTheirFormat();
    void existingFilesAreKept();
    void failures_data();
    void failures();
    void cancelledPickerDoesNothing();
    void closingThePageEndsTheSave();
};

void ImageSavingTest::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("no dot: .png added") << "http://h.example/p/abc" << "abc.png";
    QTest::newRow("kept with its dot") << "http://h.example/p/a.jpg" << "a.jpg";
    // With no last part to take a name from, "image.png" is used; the next two rows reach the same
    // result with a path.
    QTest::newRow("no path") << "http://h.example" << "image.png";
    QTest::newRow("only a slash") << "https://h.example/" << "image.png";
    QTest::newRow("ends in a slash") << "https://h.example/dir/" << "image.png";
    QTest::newRow("query and fragment play no part") << "http://h.example/a/b.gif?x=1.png#c" << "b.gif";
    QTest::newRow("percent-decoded") << "http://h.example/%E5%9B%BE%20%E7%89%87.jpg" << "图 片.jpg";
    // Decoded first and cut afterwards: "..%2Fx" becomes "../x", the part after the slash is "x",
    // and having no dot it gets ".png". Cutting before decoding would let the slash into the name.
    QTest::newRow("../ stripped") << "http://h.example/..%2Fx" << "x.png";
    QTest::newRow("backslashes stripped") << "http://h.example/..%5C..%5Cwin.ini" << "win.ini";
    // "a%2F.." decodes to "a/..", which leaves "..": that is a folder and not a file name, so the
    // default is used.
    QTest::newRow("dot-dot is no name") << "http://h.example/a%2F.." << "image.png";
    // "%3A" is a colon, which Windows does not allow in a file name.
    QTest::newRow("a name Windows refuses") << "http://h.example/a%3Ab.png" << "image.png";
}

void ImageSavingTest::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    const Fallible<QString> named = image_saving::fileNameFor(url);
    // Naming can fail, as for the "%zz" address in failures_data, so the result is checked before
    // its value is read.
    QVERIFY2(named.ok(), qPrintable(named.error()));
    QCOMPARE(named.value(), name);
}

void ImageSavingTest::cachedPictureSendsNoRequest()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::withContentType("image/png", kPicture));
    const QString url = server.url(QStringLiteral("cached/pic.png"));
    NetworkImageCache::shared().fetch(url);
    // The save must start with the picture already in the shared cache. The count of 1 taken next
    // is the baseline: it must be the same after the save.
    QTRY_VERIFY(NetworkImageCache::shared().cached(url).has_value());
    QCOMPARE(server.requests().size(), 1);

    QTemporaryDir folder;
    FakeChatView view;
    QVERIFY(save(view, url, folder.path()));
    QCOMPARE(server.requests().size(), 1);
    const QString path = folder.filePath(QStringLiteral("pic.png"));
    QCOMPARE(contents(path), kPicture);
    // The whole list is compared, so one bar was shown and no second one.
    QCOMPARE(view.messageBars, (QList<std::pair<QString, Bar>>{{saved(path), Bar::Normal}}));
    QCOMPARE(view.folderTitles, QStringList{QStringLiteral("选择图片保存目录")});
}

void ImageSavingTest::downloadsWhatTheChatHasNotShown()
{
    FakeHttpServer server;
    server.enqueue(CannedReply::withContentType("image/jpeg", kPicture));
    QTemporaryDir folder;
    FakeChatView view;
    QVERIFY(save(view, server.url(QStringLiteral("fresh/abc")), folder.path()));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).header("User-Agent"), QByteArray("Mozilla/5.0"));
    // The address has no extension and the server says image/jpeg, but the bytes are a PNG's, and
    // the file is named accordingly.
    const QString path = folder.filePath(QStringLiteral("abc.png"));
    QCOMPARE(contents(path), kPicture);
    QCOMPARE(view.messageBars, (QList<std::pair<QString, Bar>>{{saved(path), Bar::Normal}}));
}

// The bytes say what the file is; the address only lends the name before the dot.
void ImageSavingTest::namedAfterTheirFormat_data()
{
    QTest::addColumn<QString>("path");   // on the server
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    const QByteArray jpeg = QByteArrayLiteral("\xFF\xD8\xFF\xE0-a-picture");
    const QByteArray gif = QByteArrayLiteral("GIF89a-a-picture");
    // These two literals contain zero bytes. QByteArrayLiteral takes the length from the literal
    // itself, whereas a plain const char * would end at the first zero.
    const QByteArray webp = QByteArrayLiteral("RIFF\x20\0\0\0WEBPVP8 -a-picture");
    const QByteArray bmp = QByteArrayLiteral("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0-a-picture");
    QTest::newRow("a picture at .hta is saved as a picture") << "fmt/x.hta" << kPicture << "x.png";
    QTest::newRow("wrong picture extension replaced") << "fmt/a.jpg" << gif << "a.gif";
    // An extension that already fits the format is left alone, in spelling and in case; otherwise
    // a JPEG gets ".jpg", as in the last row.
    QTest::newRow(".jpeg kept for a JPEG") << "fmt/p.jpeg" << jpeg << "p.jpeg";
    QTest::newRow("upper-case extension of the format kept") << "fmt/P.PNG" << kPicture << "P.PNG";
    QTest::newRow("webp") << "fmt/w" << webp << "w.webp";
    QTest::newRow("bmp") << "fmt/b.exe" << bmp << "b.bmp";
    // Cutting ".hta" off leaves an empty name, so "image" takes its place.
    QTest::newRow("nothing before the dot") << "fmt/.hta" << jpeg << "image.jpg";
}

void ImageSavingTest::namedAfterTheirFormat()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    FakeHttpServer server;
    // Each row is served as image/png, even the GIF and the BMP, so a name taken from the header
    // would be wrong in most of them.
    server.setHandler([bytes](const RecordedRequest &) { return CannedReply::withContentType("image/png", bytes); });
    QTemporaryDir folder;
    FakeChatView view;
    QVERIFY(save(view, server.url(path), folder.path()));
    const QString saved = folder.filePath(name);
    // The only file in the folder: no second copy under the address's own name and no leftover
    // from writing.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{name});
    QCOMPARE(contents(saved), bytes);
    // The local variable hides the helper of the same name, hence the "::".
    QCOMPARE(view.messageBars, (QList<std::pair<QString, Bar>>{{::saved(saved), Bar::Normal}}));
}

// A file of the user's under the name stays as it is; the picture goes beside it.
void ImageSavingTest::existingFilesAreKept()
{
    FakeHttpServer server;
    server.setHandler([](const RecordedRequest &) { return CannedReply::withContentType("image/png", kPicture); });
    QTemporaryDir folder;
    // With "a.png" and "a (1).png" both taken, the first free number is 2.
    writeFile(folder.filePath(QStringLiteral("a.png")), "mine");
    writeFile(folder.filePath(QStringLiteral("a (1).png")), "mine too");
    FakeChatView view;
    QVERIFY(save(view, server.url(QStringLiteral("kept/a.png")), folder.path()));
    QCOMPARE(contents(folder.filePath(QStringLiteral("a.png"))), QByteArray("mine"));
    QCOMPARE(contents(folder.filePath(QStringLiteral("a (1).png"))), QByteArray("mine too"));
    const QString path = folder.filePath(QStringLiteral("a (2).png"));
    QCOMPARE(contents(path), kPicture);
    QCOMPARE(view.messageBars.last(), std::pair(saved(path), Bar::Normal));
}

void ImageSavingTest::failures_data()
{
    QTest::addColumn<QString>("path");   // on the server
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QString>("error");   // after "保存失败："; "" when only its start matters
    // False where the save must fail before anything is sent.
    QTest::addColumn<bool>("fetches");
    QTest::newRow("404 is no picture") << "f/a.png" << CannedReply::withContentType("text/html", "<h1>404</h1>", 404)
                                       << true << "HTTP 404" << true;
    QTest::newRow("hang-up") << "f/b.png" << CannedReply::close() << true << "" << true;
    QTest::newRow("empty body") << "f/c.png" << CannedReply::withContentType("image/png", "") << true
                                << "the server sent no bytes" << true;
    // The picture is still fetched here; the save fails only when it comes to writing.
    QTest::newRow("folder gone") << "f/d.png" << CannedReply::withContentType("image/png", kPicture) << false
                                 << "" << true;
    // Served as a picture, but the bytes are a script: neither under its own name nor under a picture's.
    QTest::newRow("not a picture") << "f/x.hta"
                                   << CannedReply::withContentType("image/png", "<script>alert(1)</script>") << true
                                   << QStringLiteral("该文件不是图片") << true;
    // The text starts with the two letters of a bitmap, but the bytes after them do not fit one,
    // so the letters alone must not be enough.
    QTest::newRow("BM that begins a text") << "f/y.png" << CannedReply::withContentType("image/bmp", "BMW for sale")
                                           << true << QStringLiteral("该文件不是图片") << true;
    // "zz" are not hexadecimal digits, so no name can be decoded from the address.
    QTest::newRow("bad percent sequence: no request") << "f/%zz.png" << CannedReply() << true << "" << false;
}

// Nothing is written, and the red bar says why.
void ImageSavingTest::failures()
{
    QFETCH(QString, path);
    QFETCH(CannedReply, reply);
    QFETCH(bool, folderExists);
    QFETCH(QString, error);
    QFETCH(bool, fetches);
    FakeHttpServer server;
    // Every time: Qt sends a request again once when the connection goes before an answer.
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    QTemporaryDir root;
    // A path below the root that is never created.
    const QString folder = folderExists ? root.path() : root.filePath(QStringLiteral("gone"));
    FakeChatView view;
    QVERIFY(save(view, server.url(path), folder));
    // Only whether there was a request is compared, not how many, since a closed connection may
    // bring a second one.
    QCOMPARE(!server.requests().isEmpty(), fetches);
    // The root is listed with its folders, so this also shows that the missing folder was not
    // created on the way.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(view.messageBars.size(), 1);
    const auto [text, kind] = view.messageBars.at(0);
    QCOMPARE(kind, Bar::Error);
    // The prefix alone is not enough: some reason has to follow it, even in the rows that do not
    // fix its wording.
    QVERIFY2(text.startsWith(image_saving::kFailedPrefix) && text.size() > image_saving::kFailedPrefix.size(),
             qPrintable(text));
    if (!error.isEmpty())
        QCOMPARE(text, image_saving::kFailedPrefix + error);
}

void ImageSavingTest::cancelledPickerDoesNothing()
{
    FakeHttpServer server;
    FakeChatView view;
    // The save still reports that it has finished; without that signal this would fail after 5 s.
    QVERIFY(save(view, server.url(QStringLiteral("cancel/a.png")), std::nullopt));
    QCOMPARE(view.folderTitles.size(), 1);
    QCOMPARE(server.requests().size(), 0);
    QVERIFY(view.messageBars.isEmpty());
}

// The chat window closes while the picture downloads: the request ends, nothing is written, no bar.
void ImageSavingTest::closingThePageEndsTheSave()
{
    ChatServerDouble chat;
    FakeHttpServer images;
    images.enqueue(CannedReply::stall());
    QTemporaryDir folder;
    FakeChatView view;
    FakePlatform platform;
    // Held by pointer so that the test can destroy the state halfway, while the view and the
    // platform it refers to live on.
    auto state = std::make_unique<CustomerServicePageState>(view, platform, chat.settings(), CustomerServiceIdentity{});
    view.nextFolder = folder.path();
    state->saveImageToLocal(images.url(QStringLiteral("closing/a.png")));
    // The server has the connection and never answers, so the download is truly under way when the
    // page goes.
    QTRY_COMPARE(images.openConnections(), 1);
    state.reset();
    // The server stalls and does not hang up by itself, so a count of 0 means that the client has
    // dropped the request.
    QTRY_COMPARE(images.openConnections(), 0);
    QVERIFY(view.messageBars.isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(ImageSavingTest)
#include "tst_image_saving.moc"
