/*
 * Checks the small text files in which the page remembers things between runs: whether the coupon
 * was shown, whether it was used, and the phone number. initState() reads them and the _save
 * methods write them, so the tests either prepare files and look at the state, or save and look at
 * the files. Each FakePlatform has its own documents folder, which keeps the tests apart. When a
 * file cannot be read, the page logs the reason and keeps its starting values.
 */
#include "home_fakes.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(folder).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file gives "<missing>" instead of an empty array, so a file that was never written
// cannot pass for an empty one.
QByteArray readFile(const QString &folder, const QString &name)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class HomeLocalFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void couponFlags_data();
    void couponFlags();
    void savedPhone_data();
    void savedPhone();
    void writesAreExactAndReplace();
    void missingDocumentsFolder();
    void unreadableShownFileSkipsUsedFile();
};

void HomeLocalFilesTest::couponFlags_data()
{
    QTest::addColumn<QByteArray>("shown");   // "<none>" = no file
    QTest::addColumn<QByteArray>("used");
    QTest::addColumn<bool>("canShowCoupon");
    QTest::addColumn<bool>("isCouponUsed");

    QTest::newRow("no files") << QByteArray("<none>") << QByteArray("<none>") << true << false;
    QTest::newRow("both true") << QByteArray("true") << QByteArray("true") << false << true;
    QTest::newRow("line break does not count") << QByteArray("true\n") << QByteArray("true\r\n") << true << false;
    QTest::newRow("capital T does not count") << QByteArray("True") << QByteArray("TRUE") << true << false;
    QTest::newRow("blanks do not count") << QByteArray(" true") << QByteArray("") << true << false;
    QTest::newRow("shown kept, used deleted") << QByteArray("true") << QByteArray("<none>") << false << false;
}

// The shown flag is seen from its other side: a file that says "true" makes canShowCoupon() false.
// The two files are judged separately, as the last row shows.
void HomeLocalFilesTest::couponFlags()
{
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, used);
    FakeHomeView view;
    FakePlatform platform;
    if (shown != "<none>")
        writeFile(platform.documents, "coupon_shown.txt", shown);
    if (used != "<none>")
        writeFile(platform.documents, "coupon_used.txt", used);

    MyHomePageState state(view, platform, offlineSettings());
    state.initState();
    QTEST(state.canShowCoupon(), "canShowCoupon");
    QTEST(state.isCouponUsed(), "isCouponUsed");
}

// Unlike the coupon flags, the number is trimmed on reading, and whatever remains goes into the
// field, even if it is too short for a phone number.
void HomeLocalFilesTest::savedPhone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << QByteArray("13800138000") << "13800138000";
    QTest::newRow("blanks and line break trimmed") << QByteArray("  13800138000 \r\n") << "13800138000";
    QTest::newRow("blank file leaves field empty") << QByteArray(" \n ") << "";
    QTest::newRow("not validated on load") << QByteArray("12345") << "12345";
}

void HomeLocalFilesTest::savedPhone()
{
    QFETCH(QByteArray, content);
    FakeHomeView view;
    FakePlatform platform;
    writeFile(platform.documents, "saved_phone.txt", content);
    MyHomePageState state(view, platform, offlineSettings());
    state.initState();
    QTEST(state.phoneController().text(), "field");
}

void HomeLocalFilesTest::writesAreExactAndReplace()
{
    FakeHomeView view;
    FakePlatform platform;
    // The old content is longer than the new. If saving only wrote over its beginning, the rest
    // would stay behind the 11 digits and the comparison below would fail.
    writeFile(platform.documents, "saved_phone.txt", "15900000000 and a much longer old content");
    MyHomePageState state(view, platform, offlineSettings());

    // The blank and the line break are removed before writing, so the file holds the digits alone.
    state._savePhone(" 13800138000\n");
    state._saveCouponShownStatus();
    state._saveCouponUsedStatus();
    QCOMPARE(readFile(platform.documents, "saved_phone.txt"), QByteArray("13800138000"));
    QCOMPARE(readFile(platform.documents, "coupon_shown.txt"), QByteArray("true"));
    QCOMPARE(readFile(platform.documents, "coupon_used.txt"), QByteArray("true"));

    const Fallible<QString> path = state._getSavedPhoneFilePath();
    // Ask ok() before value(): a path exists only when the documents folder could be determined.
    QVERIFY(path.ok());
    QCOMPARE(QDir::fromNativeSeparators(path.value()), QDir(platform.documents).filePath("saved_phone.txt"));
    QVERIFY(state._getCouponStatusFilePath().value().endsWith("coupon_shown.txt"));
    QVERIFY(state._getCouponUsedFilePath().value().endsWith("coupon_used.txt"));

    // What was written is what the next run reads.
    MyHomePageState nextRun(view, platform, offlineSettings());
    nextRun.initState();
    QCOMPARE(nextRun.phoneController().text(), QString("13800138000"));
    QVERIFY(!nextRun.canShowCoupon());
    QVERIFY(nextRun.isCouponUsed());
}

void HomeLocalFilesTest::missingDocumentsFolder()
{
    FakeHomeView view;
    FakePlatform platform;
    const QString missing = platform.folder.filePath("Documents");
    platform.documents.clear();   // the folder cannot be determined

    MyHomePageState state(view, platform, offlineSettings());
    // Each expected message must be announced before the call that logs it, and the test fails if
    // one does not come. There are two for loading, one for the coupon files together and one for
    // the phone number: the failure of the first does not stop the second.
    QTest::ignoreMessage(QtDebugMsg, "读取优惠码状态失败: no Documents folder");
    QTest::ignoreMessage(QtDebugMsg, "读取保存的手机号失败: no Documents folder");
    state.initState();
    QVERIFY(state.canShowCoupon());
    QVERIFY(!state.isCouponUsed());
    QVERIFY(state.phoneController().text().isEmpty());

    QTest::ignoreMessage(QtDebugMsg, "保存手机号失败: no Documents folder");
    QTest::ignoreMessage(QtDebugMsg, "保存优惠码状态失败: no Documents folder");
    QTest::ignoreMessage(QtDebugMsg, "保存优惠券使用状态失败: no Documents folder");
    state._savePhone("13800138000");
    state._saveCouponShownStatus();
    state._saveCouponUsedStatus();
    QVERIFY(!state._getSavedPhoneFilePath().ok());
    // Failing to find the folder must not lead to one being created.
    QVERIFY(!QFileInfo::exists(missing));
}

void HomeLocalFilesTest::unreadableShownFileSkipsUsedFile()
{
    FakeHomeView view;
    FakePlatform platform;
    // Not UTF-8: reading "coupon_shown.txt" fails, and with it the whole coupon block.
    writeFile(platform.documents, "coupon_shown.txt", QByteArray("\xff\xfe\xfd"));
    // This file alone would mark the coupon as used. The flag stays false below because the shown
    // file is read first and its failure ends the block.
    writeFile(platform.documents, "coupon_used.txt", "true");
    MyHomePageState state(view, platform, offlineSettings());
    // A pattern is used because the message also contains the path of the temporary folder, which
    // differs from run to run.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^读取优惠码状态失败: .*coupon_shown.txt is not valid UTF-8"));
    state.initState();
    QVERIFY(state.canShowCoupon());
    QVERIFY(!state.isCouponUsed());
}

QTEST_GUILESS_MAIN(HomeLocalFilesTest)
#include "tst_home_local_files.moc"
