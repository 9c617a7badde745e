/*
 * Checks how a download comes by its file name: taken from the address or the Content-Disposition
 * header, reduced to one plain name, then fitted to what the folder already holds. It also covers
 * comparing a file's size with Content-Length and the log line for the largest drive. Each test
 * runs once per row of its _data partner, which declares typed columns that the test fetches by
 * name. Where a call can fail, the tests look at its ok flag and its error text, and mostly at the
 * value left behind as well. Rows share no state, and only the free-name test touches the disk.
 */
#include "core/download/drive_list.h"
#include "core/download/file_naming.h"
#include "core/download/partial_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs these slots in the order declared and takes the rows for a slot from the one with
// the same name plus _data, so the two must be renamed together.
class FileNamingTest : public QObject
{
    Q_OBJECT
private slots:
    void largestDrive_data();
    void largestDrive();
    void nameFromUrl_data();
    void nameFromUrl();
    void emptyUrl_data();
    void emptyUrl();
    void nameFromContentDisposition_data();
    void nameFromContentDisposition();
    void plainName_data();
    void plainName();
    void contentLength_data();
    void contentLength();
    void freeName_data();
    void freeName();
};

void FileNamingTest::largestDrive_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("logLine");

    // The figure is bytes divided by 1024 three times: 214748364800 / 1073741824 is exactly 200.0.
    QTest::newRow("200 GB") << "D:\\" << qint64(214748364800) << "最大磁盘: D:\\ (可用空间: 200.0 GB)";
    // Tells the two kinds of gigabyte apart: dividing by 1000 three times would print 200.0, while
    // 200043171840 / 1073741824 is 186.30 and prints 186.3.
    QTest::newRow("binary gigabytes, one decimal") << "E:\\" << qint64(200043171840)
                                                   << "最大磁盘: E:\\ (可用空间: 186.3 GB)";
    QTest::newRow("under a tenth") << "E:\\" << qint64(500) << "最大磁盘: E:\\ (可用空间: 0.0 GB)";
    QTest::newRow("nothing found") << "C:\\" << qint64(0) << "最大磁盘: C:\\ (可用空间: 0.0 GB)";
}

void FileNamingTest::largestDrive()
{
    QFETCH(QString, root);
    QFETCH(qint64, freeBytes);
    // QTEST compares with the named column of the current row, so the expected text needs no
    // QFETCH of its own.
    QTEST(largestDriveLogLine(LargestDrive{root, freeBytes}), "logLine");
}

// An empty name has two meanings that only ok separates: with true the address is sound but names
// no file, with false it could not be read.
void FileNamingTest::nameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");

    QTest::newRow("encoded blank") << "http://shop.example/files/setup%20x64.exe" << true << "setup x64.exe";
    QTest::newRow("script with query") << "http://shop.example/get.php?id=5" << true << "get.php";
    // The last segment counts as a file name only if it holds a dot, so "5" gives nothing while
    // get.php is taken even though it is a script.
    QTest::newRow("no dot") << "http://shop.example/download/5" << true << "";
    // The segment after the last slash is empty here, and the search does not step back to
    // setup.exe.
    QTest::newRow("trailing slash") << "http://shop.example/files/setup.exe/" << true << "";
    QTest::newRow("host only") << "http://shop.example" << true << "";
    QTest::newRow("dot only in query and fragment") << "http://shop.example/download?file=a.exe#v1.2" << true << "";
    // Only the path is decoded, so the broken %zz in the query and %4 in the fragment must not
    // make the address fail.
    QTest::newRow("query and fragment ignored") << "https://shop.example/setup.exe?v=%zz#x%4" << true << "setup.exe";
    QTest::newRow("Chinese name") << "http://shop.example/files/%E5%AE%89%E8%A3%85%E5%8C%85.exe" << true
                                  << "安装包.exe";
    // The path is split before it is decoded, so %2F does not start a new segment. The result can
    // therefore still hold separators and "..", and has to go through plainName before it is used
    // as a file name.
    QTest::newRow("encoded slashes stay in the segment") << "http://shop.example/f/..%2F..%2Fevil.exe" << true
                                                         << "../../evil.exe";
    QTest::newRow("bad sequence") << "http://shop.example/files/setup%zz.exe" << false << "";
    QTest::newRow("truncated sequence") << "http://shop.example/files/setup.exe%4" << false << "";
    // The whole path has to decode, not just the segment that gives the name: %g1 fails the
    // address although setup.exe is intact.
    QTest::newRow("bad sequence in an earlier segment") << "http://shop.example/a%g1/setup.exe" << false << "";
    // %FF and %FE are well-formed escapes, but neither byte can occur in UTF-8, so decoding fails
    // rather than putting replacement characters in the name.
    QTest::newRow("bytes that are not UTF-8") << "http://shop.example/files/%FF%FE.exe" << false << "";
    QTest::newRow("does not parse") << "http://[::1/setup.exe" << false << "";
}

void FileNamingTest::nameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    const Fallible<QString> name = file_naming::nameFromUrl(url);
    QCOMPARE(name.ok(), ok);
    // The error text must be empty exactly when the call succeeds; a failure without a reason
    // breaks the test just as a success with one does.
    QCOMPARE(name.error().isEmpty(), ok);
    // The value is read after a failure too, where the rows expect an empty string.
    QTEST(name.value(), "name");
}

void FileNamingTest::emptyUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << "";
    // White space alone counts as an empty address and gets the same error text.
    QTest::newRow("blank") << " \t\r\n ";
}

// The error text is all the log gets; an empty one leaves the failure unexplained.
void FileNamingTest::emptyUrl()
{
    QFETCH(QString, url);
    const Fallible<QString> name = file_naming::nameFromUrl(url);
    QVERIFY(!name.ok());
    QCOMPARE(name.error(), QStringLiteral("下载地址为空"));
}

// A missing file name is no failure: the result is ok with an empty name. Failure is kept for a
// name that is present but does not decode.
void FileNamingTest::nameFromContentDisposition_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");

    // filename* wins even though the plain form stands first in the header, so the choice goes by
    // form and not by position.
    QTest::newRow("both forms: UTF-8 wins")
        << "attachment; filename=\"fallback.exe\"; filename*=UTF-8''%E5%AE%89%E8%A3%85.exe" << true << "安装.exe";
    QTest::newRow("quoted only") << "attachment; filename=\"setup.exe\"" << true << "setup.exe";
    QTest::newRow("quoted, percent-decoded") << "attachment; filename=\"setup%20x64.exe\"; size=3" << true
                                             << "setup x64.exe";
    // Without the closing quote the end of the name is unknown, so no name is taken, yet the
    // header does not count as failed.
    QTest::newRow("missing closing quote") << "attachment; filename=\"setup.exe" << true << "";
    // A bare name ends at the semicolon and loses the blank before it; %20 inside it is decoded as
    // in the quoted form.
    QTest::newRow("bare name") << "attachment; filename=setup%20x64.exe ; size=3" << true << "setup x64.exe";
    QTest::newRow("bare name in single quotes") << "attachment; filename='setup.exe'" << true << "setup.exe";
    QTest::newRow("bare name, bad sequence") << "attachment; filename=setup%zz.exe" << false << "";
    QTest::newRow("UTF-8 name followed by ;") << "attachment; filename*=UTF-8''setup%20x64.exe; size=100" << true
                                              << "setup x64.exe";
    QTest::newRow("UTF-8 name at the end") << "attachment; filename*=UTF-8''setup.exe" << true << "setup.exe";
    QTest::newRow("no file name") << "inline" << true << "";
    QTest::newRow("absent") << "" << true << "";
    QTest::newRow("bad sequence, UTF-8 form") << "attachment; filename*=UTF-8''setup%2.exe" << false << "";
    QTest::newRow("bad sequence, quoted form") << "attachment; filename=\"setup%x1.exe\"" << false << "";
}

void FileNamingTest::nameFromContentDisposition()
{
    QFETCH(QString, header);
    QFETCH(bool, ok);
    const Fallible<QString> name = file_naming::nameFromContentDisposition(header);
    QCOMPARE(name.ok(), ok);
    QCOMPARE(name.error().isEmpty(), ok);
    QTEST(name.value(), "name");
}

// Whatever cannot be used as it stands gives an empty string. Apart from dropping the folders in
// front, names are not repaired: nothing is shortened, replaced or trimmed.
void FileNamingTest::plainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plain");

    QTest::newRow("plain") << "setup.exe" << "setup.exe";
    QTest::newRow("blanks and Chinese inside") << "安装 包 v1.2.exe" << "安装 包 v1.2.exe";
    // Both slash and backslash separate folders, whichever system the test runs on, and only the
    // part after the last one is kept.
    QTest::newRow("backslash climbing") << "..\\..\\evil.exe" << "evil.exe";
    QTest::newRow("slash path") << "a/b/c.exe" << "c.exe";
    QTest::newRow("mixed separators") << "a\\b/c\\d.exe" << "d.exe";
    QTest::newRow("ends in a separator") << "files/" << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("dot dot") << "a/.." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("device") << "CON" << "";
    QTest::newRow("device with extension, lower case") << "con.txt" << "";
    QTest::newRow("device with two extensions") << "LPT9.tar.gz" << "";
    // The device check looks at the text before the first dot with trailing blanks removed, so
    // "nul .exe" is refused just like "nul".
    QTest::newRow("device before blank and extension") << "nul .exe" << "";
    // Device numbers have a single digit, so COM10 is an ordinary name; a check for names merely
    // starting with COM1 would wrongly refuse it.
    QTest::newRow("not a device: COM10") << "COM10.exe" << "COM10.exe";
    QTest::newRow("not a device: longer word") << "CONSOLE.exe" << "CONSOLE.exe";
    QTest::newRow("device with superscript digit") << "LPT³" << "";
    QTest::newRow("device with superscript digit, lower case") << "com¹.txt" << "";
    QTest::newRow("superscript device before blank") << "COM² .exe" << "";
    // The file system holds at most 255 UTF-16 code units in one name.
    QTest::newRow("255 code units") << QString(251, u'a') + ".exe" << QString(251, u'a') + ".exe";
    // 252 letters and the 4 of ".exe" make 256, one over the limit. The name is refused, not cut.
    QTest::newRow("256 code units") << QString(252, u'a') + ".exe" << "";
    QTest::newRow("256 code units after the path") << "dir/" + QString(252, u'a') + ".exe" << "";
    // Holds the limit to UTF-16 units: these 255 units take 757 bytes in UTF-8 and still pass.
    QTest::newRow("255 Chinese characters") << QString(251, u'安') + ".exe" << QString(251, u'安') + ".exe";
    // Each of these characters is a surrogate pair, so 126 of them are 252 units and the extension
    // brings the name to 256.
    QTest::newRow("astral characters count twice") << QString("😀").repeated(126) + ".exe" << "";
    QTest::newRow("angle bracket") << "a<b.exe" << "";
    QTest::newRow("colon: alternate stream") << "setup.exe:payload" << "";
    QTest::newRow("question mark") << "setup?.exe" << "";
    QTest::newRow("trailing dot and blank") << "name. " << "";
    QTest::newRow("trailing dot") << "setup.exe." << "";
    QTest::newRow("control character") << "set\x01up.exe" << "";
    QTest::newRow("tab") << "set\tup.exe" << "";
    // Shown reordered, "invoice\u202Egpj.exe" reads "invoiceexe.jpg": a program dressed as a picture.
    QTest::newRow("right-to-left override") << QStringLiteral("invoice\u202Egpj.exe") << "";
    QTest::newRow("left-to-right override") << QStringLiteral("a\u202Db.exe") << "";
    QTest::newRow("embedding") << QStringLiteral("\u202Aa.exe") << "";
    QTest::newRow("pop directional formatting") << QStringLiteral("a.exe\u202C") << "";
    QTest::newRow("right-to-left embedding") << QStringLiteral("a\u202Bb.exe") << "";
    QTest::newRow("left-to-right mark") << QStringLiteral("a\u200Eb.exe") << "";
    QTest::newRow("right-to-left mark") << QStringLiteral("a\u200Fb.exe") << "";
    QTest::newRow("isolates") << QStringLiteral("a\u2066b\u2069.exe") << "";
    QTest::newRow("first strong isolate") << QStringLiteral("a\u2068b.exe") << "";
    QTest::newRow("right-to-left isolate") << QStringLiteral("\u2067gpj.exe") << "";
    // Letters that run right to left by nature are welcome; only the invisible direction marks are
    // refused.
    QTest::newRow("Hebrew letters stay") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD.exe")
                                          << QStringLiteral("\u05E9\u05DC\u05D5\u05DD.exe");
}

void FileNamingTest::plainName()
{
    QFETCH(QString, name);
    QTEST(file_naming::plainName(name), "plain");
}

// Here ok says whether the comparison could be made and complete says whether the sizes agree. The
// hasHeader column is needed because a missing header and an empty one end differently.
void FileNamingTest::contentLength_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("complete");

    QTest::newRow("equal") << qint64(1000) << true << QByteArray("1000") << true << true;
    // 5368709120 is above 4294967296, so a size squeezed into 32 bits anywhere on the way would
    // show.
    QTest::newRow("equal beyond 32 bits") << qint64(5368709120) << true << QByteArray("5368709120") << true << true;
    QTest::newRow("one byte short") << qint64(999) << true << QByteArray("1000") << true << false;
    QTest::newRow("one byte long") << qint64(1001) << true << QByteArray("1000") << true << false;
    // With no header there is nothing to compare: no error, but the file is not reported complete
    // either.
    QTest::newRow("no header") << qint64(1000) << false << QByteArray() << true << false;
    QTest::newRow("not a number") << qint64(1000) << true << QByteArray("abc") << false << false;
    QTest::newRow("empty header") << qint64(0) << true << QByteArray("") << false << false;
    QTest::newRow("blanks around") << qint64(5) << true << QByteArray(" 5\t") << true << true;
    // The length 6 is given because QByteArray would otherwise stop at the NUL and hold a plain
    // "5", which matches.
    QTest::newRow("NUL then junk") << qint64(5) << true << QByteArray("5\0junk", 6) << false << false;
    QTest::newRow("digits then junk") << qint64(5) << true << QByteArray("5 junk") << false << false;
    QTest::newRow("plus sign") << qint64(5) << true << QByteArray("+5") << false << false;
    QTest::newRow("minus zero") << qint64(0) << true << QByteArray("-0") << false << false;
    // This is 2 to the power 64, which wraps to 0 in 64 bits; with a file size of 0, wrapping
    // would pass as a match.
    QTest::newRow("beyond qint64") << qint64(0) << true << QByteArray("18446744073709551616") << false << false;
}

void FileNamingTest::contentLength()
{
    QFETCH(qint64, fileSize);
    QFETCH(bool, hasHeader);
    QFETCH(QByteArray, header);
    QFETCH(bool, ok);
    const Fallible<bool> complete =
        file_naming::matchesContentLength(fileSize, hasHeader ? std::optional(header) : std::nullopt);
    QCOMPARE(complete.ok(), ok);
    QCOMPARE(complete.error().isEmpty(), ok);
    QTEST(complete.value(), "complete");
}

void FileNamingTest::freeName_data()
{
    // "NAME=N": N bytes of someone else's; "NAME=sidecar URL": a sidecar as a download writes it.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");

    // Must stay equal to the address freeName hands to choose, or the "this address" row no longer
    // tests what it says.
    const QString ours = QStringLiteral("https://example.com/a.exe");
    QTest::newRow("nothing there") << QStringList() << "a.exe";
    // What a run that failed before its first byte leaves holds no name, whichever address it was for.
    QTest::newRow("sidecar alone, another address") << QStringList{"a.exe.part.json=sidecar https://x.test/old.exe"}
                                                    << "a.exe";
    QTest::newRow("sidecar alone, this address") << QStringList{"a.exe.part.json=sidecar " + ours} << "a.exe";
    QTest::newRow("sidecar alone at (1)")
        << QStringList{"a.exe=10", "a (1).exe.part.json=sidecar https://x.test/old.exe"} << "a (1).exe";
    // With a .part beside it, the sidecar of another address does hold the name, so the choice
    // moves on to "a (1).exe".
    QTest::newRow("sidecar beside its .part, another address")
        << QStringList{"a.exe.part=10", "a.exe.part.json=sidecar https://x.test/old.exe"} << "a (1).exe";
    QTest::newRow("sidecar beside a file at the name")
        << QStringList{"a.exe=10", "a.exe.part.json=sidecar https://x.test/old.exe"} << "a (1).exe";
    // Ten bytes of "x" are no sidecar, so the file is treated as someone else's and its name is
    // left alone.
    QTest::newRow("someone's file at the sidecar's name") << QStringList{"a.exe.part.json=10"} << "a (1).exe";
}

void FileNamingTest::freeName()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    // Created anew for each row and deleted with its contents at the end, so no row sees another's
    // files.
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : files) {
        // Splits at the first "=" only: "a.exe.part=10" gives "a.exe.part" and "10", and an "="
        // inside an address would stay in the second half.
        const QString path = dir.filePath(file.section('=', 0, 0));
        const QString what = file.section('=', 1);
        if (what.startsWith(QStringLiteral("sidecar "))) {
            // sidecarPath starts from the final name, so the suffix comes off first:
            // "a.exe.part.json" becomes "a.exe".
            const QString finalPath = path.chopped(QStringLiteral(".part.json").size());
            // mid(8) skips the word "sidecar" and its blank, leaving the address, the one value
            // here that differs between rows.
            const PartSidecar sidecar{what.mid(8), 100, "\"e\"", {}, {}};
            QVERIFY(sidecar.write(partial_file::sidecarPath(finalPath), nullptr));
        } else {
            // Lives only in this branch, so the file is flushed and closed before choose looks at
            // the folder.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(what.toInt(), 'x'));
        }
    }
    // Only the address of this variable matters: it identifies the owner, and choose and release
    // must be given the same one.
    const int owner = 0;
    const partial_file::Choice choice =
        partial_file::choose(dir.path(), QStringLiteral("a.exe"), QStringLiteral("https://example.com/a.exe"), 100, &owner);
    // Comes before the comparisons because a failed QCOMPARE returns from the function at once and
    // would skip it.
    partial_file::release(&owner);
    QCOMPARE(choice.kind, partial_file::Choice::Kind::Use);
    QCOMPARE(choice.finalPath, dir.filePath(chosen));
    // Looking for a name touches nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), files.size());
}

// Runs the tests without creating an application object, so nothing in them may depend on one.
QTEST_APPLESS_MAIN(FileNamingTest)
#include "tst_file_naming.moc"
