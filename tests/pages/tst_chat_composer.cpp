// The input bar's sending: text, emoji and files through the signed upload, against a chat server
// double and a storage double over real HTTP, with real files.
#include "core/async_test_support.h"
#include "pages/upload_fakes.h"
#include "platform/private_folder.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kSignPath = UploadDoubles::kSignPath;
const QString kSendPath = UploadDoubles::kSendPath;

// A started page over the upload doubles, with its own temporary and emoji folders.
struct Composer : UploadDoubles
{
    // systemFolder: the temporary folder the program chooses for itself, not the test's own.
    explicit Composer(bool systemFolder = false)
        : systemTemporaryFolder(systemFolder), state(view, platform, chat.settings(),
                {QStringLiteral("DEV-1"), QStringLiteral("13800138000"), QStringLiteral("专业版"),
                 QStringLiteral("shop.example.com")},
                timing())
    {
        // The picture that sendEmoji(5) looks up by its number.
        writeFile(QStringLiteral("5.png"), "emoji five", emojiDir.path());
    }

    ChatTiming timing()
    {
        ChatTiming timing;
        // Longer than any test runs, so no periodic poll brings in messages or requests while one
        // is counting them.
        timing.pollPeriod = 1h;
        timing.requestTimeout = 3000ms;
        timing.composer.upload = {3000ms, 3000ms};
        // Left unset, the composer chooses its own folder, which is what
        // picturesWaitInAFolderOfThisUserOnly checks.
        if (!systemTemporaryFolder)
            timing.composer.temporaryFolder = tempDir.path();
        timing.composer.emojiFolder = emojiDir.path();
        timing.composer.picturesFolder = userDir.path();
        return timing;
    }

    bool start()
    {
        state.initState();
        // Runs the event loop for up to five seconds and returns false if the session is not ready
        // by then, so callers wrap the call in QVERIFY.
        return QTest::qWaitFor([this] { return state.isSessionReady() && !state.displayContent().isEmpty(); }, 5000);
    }

    QString writeFile(const QString &name, const QByteArray &bytes, const QString &folder = QString())
    {
        // Without a folder the file lands in userDir, which stands for the user's own files;
        // tempDir is for pictures the program made itself.
        const QString path = QDir(folder.isEmpty() ? userDir.path() : folder).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    void run(QCoro::Task<> task)
    {
        // Turns a task without a result into the Task<bool> handed to async_test::start. The task
        // comes in as a parameter, not a capture, because the coroutine frame keeps its
        // parameters, whereas captures would die with the temporary lambda while the task is still
        // suspended.
        async_test::start([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)));
    }

    QStringList errorBars() const
    {
        QStringList texts;
        // Red bars are the errors; bars of another kind are left out, so a test can compare the
        // whole list.
        for (const ChatMessageBar &bar : view.bars) {
            if (bar.red)
                texts.append(bar.text);
        }
        return texts;
    }

    ChatComposer &composer() { return state.composer(); }

    QTemporaryDir tempDir;
    QTemporaryDir emojiDir;
    QTemporaryDir userDir;
    bool systemTemporaryFolder;
    FakeChatView view;
    FakePlatform platform;
    // Must stay the last member: its initialiser calls timing(), which reads systemTemporaryFolder
    // and the three folders, and it takes the view and the platform. Being last, it is also
    // destroyed before them.
    CustomerServicePageState state;
};

} // namespace

// Qt Test runs each slot once per row of the _data slot named after it. Every test builds its own
// Composer, so folders, servers and page state never carry over from one row to the next.
class ChatComposerTest : public QObject
{
    Q_OBJECT
private slots:
    void pickedFileIsSignedStoredAndSent_data();
    void pickedFileIsSignedStoredAndSent();
    void sizeLimit_data();
    void sizeLimit();
    void uploadFailures_data();
    void uploadFailures();
    void temporaryPicturesAreDeletedAfterUse_data();
    void temporaryPicturesAreDeletedAfterUse();
    void emojiWaitsForTheUploadThenGoesAsAnImage();
    void picturesWaitInAFolderOfThisUserOnly();
    void failedTextComesBackIntoAnEmptyBox_data();
    void failedTextComesBackIntoAnEmptyBox();
    void captureOutcomes_data();
    void captureOutcomes();
    void captureAndPasteAreRefusedWhileBusy();
    void pastedPictureLimit_data();
    void pastedPictureLimit();
    void secondPasteReplacesTheFirst();
};

void ChatComposerTest::pickedFileIsSignedStoredAndSent_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("namesTheFile");
    // Capitals in the file name must reach the signing request as a lower-case ext. A document
    // travels with its original name, a photo without it.
    QTest::newRow("pdf in capitals") << "报价单.PDF" << "file" << "pdf" << true;
    QTest::newRow("photo in capitals") << "IMG_0001.JPG" << "image" << "jpg" << false;
}

void ChatComposerTest::pickedFileIsSignedStoredAndSent()
{
    QFETCH(QString, fileName);
    QFETCH(QString, type);
    QFETCH(QString, ext);
    QFETCH(bool, namesTheFile);
    Composer c;
    QVERIFY(c.start());
    const QByteArray bytes = QByteArray("content of ") + fileName.toUtf8();
    const QString path = c.writeFile(fileName, bytes);
    // Stays empty until the composer asks for a file, which tells a dialog that never opened from
    // one opened with wrong settings.
    std::optional<FilePickRequest> asked;
    c.composer().pickFile = [path, &asked](const FilePickRequest &request) {
        asked = request;
        return Fallible<std::optional<QString>>::success(path);
    };

    c.run(c.composer().pickAndSendFile());
    // The dialog opens among the user's pictures, pictures first, and still offers every other file.
    QTRY_VERIFY(asked.has_value());
    QCOMPARE(asked->startFolder, c.userDir.path());
    QCOMPARE(asked->filters, (QStringList{QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"),
                                          QStringLiteral("所有文件 (*)")}));
    // Both waits are needed before the requests are read: the message shows that the send got
    // through, the cleared flag that the upload is over.
    QTRY_COMPARE(c.state.messages().size(), 1);
    QTRY_VERIFY(!c.state.isUploading());

    const QList<RecordedRequest> signs = c.requestsTo(kSignPath);
    QCOMPARE(signs.size(), 1);
    QCOMPARE(signs.first().method, QByteArray("POST"));
    // The server reads the members in this order.
    QCOMPARE(signs.first().body,
             QStringLiteral("{\"type\":\"%1\",\"ext\":\"%2\",\"folder\":\"chat\"}").arg(type, ext).toUtf8());
    QCOMPARE(c.storage.requests().size(), 1);
    const RecordedRequest &put = c.storage.requests().first();
    QCOMPARE(put.method, QByteArray("PUT"));
    // The signed address is used whole; losing its query would lose the signature.
    QCOMPARE(put.target, QByteArray("/chat/object?signature=abc"));
    QCOMPARE(put.header("Content-Type"), UploadDoubles::kSignedType);
    // The stored body is the file byte for byte, with no form wrapping around it.
    QCOMPARE(put.body, bytes);

    const QJsonObject sent = c.chat.lastBody(kSendPath);
    QCOMPARE(sent.value("content_type").toString(), type);
    // The chat message carries the address of the stored file, not its bytes, and repeats it in
    // extra_data for both kinds of file.
    QCOMPARE(sent.value("content").toString(), c.storage.url("chat/object"));
    const QJsonObject extra = sent.value("extra_data").toObject();
    QCOMPARE(extra.value("url").toString(), c.storage.url("chat/object"));
    QCOMPARE(extra.contains("original_name"), namesTheFile);
    if (namesTheFile)
        QCOMPARE(extra.value("original_name").toString(), fileName);
    QVERIFY(c.errorBars().isEmpty());
    // A file the user picked is theirs and survives the send.
    QVERIFY(QFile::exists(path));
}

void ChatComposerTest::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<bool>("accepted");
    // The limit is 30 × 1024 × 1024 = 31457280 bytes and is inclusive: that size passes, 31457281
    // does not.
    QTest::newRow("dropped at the limit") << qint64(31457280) << false << true;
    QTest::newRow("dropped one byte over") << qint64(31457281) << false << false;
    QTest::newRow("picked one byte over") << qint64(31457281) << true << false;
}

void ChatComposerTest::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, picked);
    QFETCH(bool, accepted);
    Composer c;
    QVERIFY(c.start());
    const QString path = c.writeFile(QStringLiteral("big.zip"), QByteArray());
    // Growing an empty file gives it the wanted size without holding 30 MB in memory.
    QVERIFY(QFile::resize(path, size));

    if (picked) {
        c.composer().pickFile = [path](const FilePickRequest &) { return Fallible<std::optional<QString>>::success(path); };
        c.run(c.composer().pickAndSendFile());
    } else {
        // A dropped file waits as the pending one until the user sends it, while a picked file
        // goes straight into sending, hence the two ways in.
        c.composer().handleDroppedFile(path);
    }
    if (accepted) {
        QCOMPARE(c.composer().pendingFile(), std::optional<QString>(path));
        QVERIFY(c.errorBars().isEmpty());
    } else {
        // One byte too many still reads 30.00MB, because 31457281 / 1048576 is 30.00000095 before
        // rounding to two places. The wait is for the picked row, whose refusal comes out of a
        // running task.
        QTRY_COMPARE(c.errorBars(), QStringList{QStringLiteral("文件大小不能超过 30MB，当前 30.00MB")});
        QCOMPARE(c.composer().pendingFile(), std::nullopt);
        // The size is checked before anything goes to the server, so not even a signature is asked
        // for.
        QCOMPARE(c.requestsTo(kSignPath).size(), 0);
    }
}

void ChatComposerTest::uploadFailures_data()
{
    QTest::addColumn<QByteArray>("signAnswer");
    QTest::addColumn<int>("storageStatus");
    QTest::addColumn<QString>("bar");
    // The first two rows expect the reason given by the server or the HTTP status in the bar; the
    // other two fix just the opening words, since the test compares by prefix.
    QTest::newRow("sign refused") << QByteArray("{\"code\":1,\"message\":\"额度已满\",\"data\":null}") << 200
                                  << "获取上传凭证失败：额度已满";
    QTest::newRow("storage 403") << QByteArray() << 403 << "OSS上传失败：HTTP 403";
    QTest::newRow("malformed sign reply") << QByteArray("{not json") << 200 << "上传异常：";
    // This reply is well-formed JSON with code 0, yet the upload has to fail: a file: address is
    // no place to send a PUT to.
    QTest::newRow("upload address not a web address")
        << QByteArray("{\"code\":0,\"data\":{\"upload_url\":\"file:///etc/passwd\",\"file_url\":\"x\",\"content_type\":\"a/b\"}}")
        << 200 << "上传异常：";
}

void ChatComposerTest::uploadFailures()
{
    QFETCH(QByteArray, signAnswer);
    QFETCH(int, storageStatus);
    QFETCH(QString, bar);
    Composer c;
    QVERIFY(c.start());
    c.signAnswer = signAnswer;
    c.storageStatus = storageStatus;
    // Holds the upload open long enough for the wait below to see isUploading() true in the row
    // that reaches storage.
    c.storageDelay = 100ms;
    c.composer().setPendingFile(c.writeFile(QStringLiteral("a.png"), "png"));

    c.run(c.state._send());
    QTRY_VERIFY(c.state.isUploading());
    // The file leaves the pending slot as soon as the upload starts, not when it ends.
    QCOMPARE(c.composer().pendingFile(), std::nullopt);
    QTRY_VERIFY(!c.state.isUploading());
    QCOMPARE(c.errorBars().size(), 1);
    QVERIFY2(c.errorBars().first().startsWith(bar), qPrintable(c.errorBars().first()));
    // A failed upload must stop before the chat message; otherwise the other side would get an
    // address with nothing behind it.
    QCOMPARE(c.requestsTo(kSendPath).size(), 0);
    QVERIFY(c.state.messages().isEmpty());
}

void ChatComposerTest::temporaryPicturesAreDeletedAfterUse_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("inTemporaryFolder");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("shownAs");
    // Pictures the program made show a readable label in place of their generated name and are
    // deleted after use.
    QTest::newRow("pasted, cancelled") << "cs_paste_1700000000000.png" << true << false << true << "粘贴的图片.png";
    QTest::newRow("captured, sent and refused by storage") << "cs_screenshot_17.png" << true << true << true
                                                           << "截图.png";
    QTest::newRow("dropped, cancelled") << "holiday.png" << false << false << false << "holiday.png";
    QTest::newRow("dropped, sent") << "holiday.png" << false << true << false << "holiday.png";
    // The cs_paste_ prefix alone must not mark a file for deletion: this one lies in the user's
    // folder, so it is kept and shown under its own name.
    QTest::newRow("user's own file named like a paste") << "cs_paste_mine.png" << false << false << false
                                                        << "cs_paste_mine.png";
}

void ChatComposerTest::temporaryPicturesAreDeletedAfterUse()
{
    QFETCH(QString, fileName);
    QFETCH(bool, inTemporaryFolder);
    QFETCH(bool, sent);
    QFETCH(bool, deleted);
    Composer c;
    QVERIFY(c.start());
    // Storage refuses in every row, so the rows that send check the clean-up after a failed
    // upload, the case where a leftover is easiest to miss.
    c.storageStatus = 403;
    const QString path = c.writeFile(fileName, "png", inTemporaryFolder ? c.tempDir.path() : QString());
    // The program's own pictures enter through the page's setPendingFile, the user's files through
    // the drop handler.
    if (inTemporaryFolder)
        c.state.setPendingFile(path);
    else
        c.composer().handleDroppedFile(path);
    QCOMPARE(c.composer().pendingFile(), std::optional<QString>(path));
    QTEST(c.composer().pendingFileName(), "shownAs");

    if (sent) {
        c.run(c.state._send());
        // Seeing the request first proves that the upload began; waiting for the flag alone could
        // pass before it was ever set.
        QTRY_COMPARE(c.storage.requests().size(), 1);
        QTRY_VERIFY(!c.state.isUploading());
    } else {
        c.composer().cancelPendingFile();
    }
    // Neither cancelling nor a refused upload puts the file back into the slot.
    QCOMPARE(c.composer().pendingFile(), std::nullopt);
    QCOMPARE(QFile::exists(path), !deleted);
}

void ChatComposerTest::emojiWaitsForTheUploadThenGoesAsAnImage()
{
    Composer c;
    QVERIFY(c.start());
    // Keeps the document uploading while the emoji is clicked.
    c.storageDelay = 300ms;
    c.composer().setShowEmojiPanel(true);
    c.composer().setPendingFile(c.writeFile(QStringLiteral("doc.txt"), "text"));
    c.run(c.state._send());
    QTRY_VERIFY(c.state.isUploading());

    // A click during an upload is dropped, not queued: the panel stays open, and after the
    // document is through there is still one signature and one message.
    c.run(c.composer().sendEmoji(5));
    QVERIFY(c.composer().showEmojiPanel());
    QTRY_COMPARE(c.state.messages().size(), 1);
    QTRY_VERIFY(!c.state.isUploading());
    QCOMPARE(c.requestsTo(kSignPath).size(), 1);

    c.storageDelay = 0ms;
    c.run(c.composer().sendEmoji(5));
    // The panel closes as soon as the emoji is accepted, checked here before the event loop has
    // had a turn in the test.
    QVERIFY(!c.composer().showEmojiPanel());
    QTRY_COMPARE(c.state.messages().size(), 2);
    QTRY_VERIFY(!c.state.isUploading());
    QCOMPARE(c.requestsTo(kSignPath).last().body, QByteArray("{\"type\":\"image\",\"ext\":\"png\",\"folder\":\"chat\"}"));
    QCOMPARE(c.chat.lastBody(kSendPath).value("content_type").toString(), QStringLiteral("image"));
    QFile original(QDir(c.emojiDir.path()).filePath(QStringLiteral("5.png")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The emoji is uploaded unchanged, the same bytes as 5.png in the emoji folder.
    QCOMPARE(c.storage.requests().last().body, original.readAll());
    // Written by us and kept, so the next send of the same emoji replaces it.
    QVERIFY(QFile::exists(QDir(c.tempDir.path()).filePath(QStringLiteral("emoji_5.png"))));
}

// Left to itself the composer keeps pasted pictures and emoji copies where no other user of the machine
// can read or swap them, and its own pictures there are still the ones it deletes.
void ChatComposerTest::picturesWaitInAFolderOfThisUserOnly()
{
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A null result means the variable was not set at all, an empty one that it was set to
    // nothing; the guard below restores either state.
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    // Set before the Composer is built, so the folder is chosen from this value however early the
    // program looks.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // QVERIFY and QCOMPARE return from the test when they fail, so the restoring has to hang on
    // scope exit or later tests would inherit a deleted folder.
    const auto restore = qScopeGuard([&] {
        if (runtimeBefore.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });
    Composer c(true);
    QVERIFY(c.start());
    const QString folder = c.composer().temporaryFolder();
#ifdef Q_OS_WIN
    // On Windows the system's temporary path is used as it is; elsewhere the program has a torvane
    // folder of its own inside the runtime folder.
    QCOMPARE(folder, QDir::tempPath());
#else
    QCOMPARE(folder, QDir(runtime.path()).filePath(QStringLiteral("torvane")));
    QVERIFY(PrivateTemporaryFolder::isPrivate(folder));
#endif

    c.view.clipboardPicture = QByteArray("png");
    c.state.handlePasteImage();
    const QString pasted = c.composer().pendingFile().value_or(QString());
    // Both sides are made absolute, so a difference in spelling alone cannot fail the check.
    QCOMPARE(QFileInfo(pasted).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QCOMPARE(c.composer().pendingFileName(), QStringLiteral("粘贴的图片.png"));
    c.composer().cancelPendingFile();
    QVERIFY(!QFile::exists(pasted));

    // Sent twice: the second copy replaces our first one.
    for (const int sent : {1, 2}) {
        c.run(c.composer().sendEmoji(5));
        // The count goes 1, then 2: the second send succeeds although emoji_5.png is already there
        // from the first.
        QTRY_COMPARE(c.state.messages().size(), sent);
        QTRY_VERIFY(!c.state.isUploading());
    }
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("emoji_5.png"))));
}

void ChatComposerTest::failedTextComesBackIntoAnEmptyBox_data()
{
    QTest::addColumn<QString>("typedMeanwhile");
    QTest::addColumn<QString>("boxAfterwards");
    // The text is typed with a space on either side and comes back trimmed.
    QTest::newRow("box still empty") << "" << "在吗？";
    // What the user typed meanwhile wins; the failed text must not overwrite it.
    QTest::newRow("user typed again") << "新的一句" << "新的一句";
}

void ChatComposerTest::failedTextComesBackIntoAnEmptyBox()
{
    QFETCH(QString, typedMeanwhile);
    QFETCH(QString, boxAfterwards);
    Composer c;
    QVERIFY(c.start());
    c.sendFails = true;
    // Leaves a gap between pressing send and the failure, in which the test types as the user
    // would.
    c.sendDelay = 100ms;
    c.state.textController().setText(QStringLiteral(" 在吗？ "));
    c.run(c.state._send());
    // No event loop has run since the send was started, so the flag and the emptied box must both
    // be set before the first wait on the network. A later clearing could wipe out what the user
    // types next.
    QVERIFY(c.state.isSending());
    QCOMPARE(c.state.textController().text(), QString());
    c.state.textController().setText(typedMeanwhile);

    QTRY_VERIFY(!c.state.isSending());
    QCOMPARE(c.state.textController().text(), boxAfterwards);
    QCOMPARE(c.errorBars(), QStringList{ChatComposer::kSendFailedText});
    QVERIFY(c.state.messages().isEmpty());
    // The last thing the view is asked for is the input focus, so the user can correct the text
    // and send again.
    QCOMPARE(c.view.calls.last(), QStringLiteral("focusInput"));
}

void ChatComposerTest::captureOutcomes_data()
{
    QTest::addColumn<QString>("outcome");   // what the window's capture ends with
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("region saved") << "saved" << true << QStringList();
    // Giving up on the selection is not an error: no pending file and no red bar.
    QTest::newRow("nothing chosen") << "none" << false << QStringList();
    QTest::newRow("file not written") << "failed" << false << QStringList{"截图失败：磁盘已满"};
}

void ChatComposerTest::captureOutcomes()
{
    QFETCH(QString, outcome);
    QFETCH(bool, pending);
    QFETCH(QStringList, errors);
    Composer c;
    QVERIFY(c.start());
    // The scroll position the message list has before the capture; the jumps at the end must
    // return to it.
    c.view.offset = 240;
    QString folderAsked;
    c.view.capture = [&](const QString &folder) {
        folderAsked = folder;
        if (outcome == "failed")
            return Fallible<std::optional<QString>>::failure(QStringLiteral("磁盘已满"));
        if (outcome == "none")
            return Fallible<std::optional<QString>>::success(std::nullopt);
        // Writes into the folder the composer passed in, as a capture would, so the pending file
        // really exists.
        return Fallible<std::optional<QString>>::success(c.writeFile("cs_screenshot_1.png", "png", folder));
    };

    c.run(c.state.takeScreenshot());
    QTRY_VERIFY(!c.state.isCapturing());
    QCOMPARE(folderAsked, c.tempDir.path());
    QCOMPARE(c.composer().pendingFile().has_value(), pending);
    QCOMPARE(c.errorBars(), errors);
    // Back where the list was, again and again while it settles.
    QTRY_COMPARE(c.view.jumps, (QList<double>{240, 240, 240, 240}));
}

void ChatComposerTest::captureAndPasteAreRefusedWhileBusy()
{
    Composer c;
    c.view.clipboardPicture = QByteArray("png");
    // The page has not been started yet, so both calls must be turned away without reaching the
    // window.
    c.run(c.state.takeScreenshot());
    c.state.handlePasteImage();
    QVERIFY(!c.view.calls.contains("capture"));   // no session yet
    // The refusal comes before the clipboard is read, not after the picture has been fetched.
    QCOMPARE(c.view.pasteReads, 0);
    QVERIFY(c.start());

    // While a capture runs, the button does nothing more.
    c.view.holdCapture = true;
    c.run(c.state.takeScreenshot());
    QVERIFY(c.state.isCapturing());
    c.run(c.state.takeScreenshot());
    // The second press came while the first capture was held, so the window was asked once.
    QCOMPARE(c.view.calls.count("capture"), 1);
    c.view.holdCapture = false;
    QTRY_VERIFY(!c.state.isCapturing());

    // While a file uploads, neither capture nor paste starts.
    c.storageDelay = 1500ms;
    // The storage delay outlasts the two refused calls below yet stays under the 3000 ms upload
    // limits set in timing(); a longer one would make the upload fail on its timeout.
    const QString path = c.writeFile("a.pdf", "pdf");
    c.composer().pickFile = [path](const FilePickRequest &) { return Fallible<std::optional<QString>>::success(path); };
    c.run(c.composer().pickAndSendFile());
    QTRY_VERIFY(c.state.isUploading());
    c.run(c.state.takeScreenshot());
    c.state.handlePasteImage();
    // Still the one capture from the section above.
    QCOMPARE(c.view.calls.count("capture"), 1);
    QCOMPARE(c.view.pasteReads, 0);
    QTRY_VERIFY(!c.state.isUploading());
    // The same paste goes through once the upload is over, which shows that the upload was what
    // held it back.
    c.state.handlePasteImage();
    QCOMPARE(c.view.pasteReads, 1);
    QVERIFY(c.composer().pendingFile().has_value());
}

void ChatComposerTest::pastedPictureLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QStringList>("errors");
    // Pasted pictures share the inclusive limit of files, 31457280 bytes, but have their own
    // wording. 41943040 / 1048576 gives the 40.00 of the last row.
    QTest::newRow("exactly 30 MB") << qint64(31457280) << true << QStringList();
    QTest::newRow("one byte more") << qint64(31457281) << false << QStringList{"图片大小不能超过 30MB，当前 30.00MB"};
    QTest::newRow("40 MB") << qint64(41943040) << false << QStringList{"图片大小不能超过 30MB，当前 40.00MB"};
}

void ChatComposerTest::pastedPictureLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, pending);
    QFETCH(QStringList, errors);
    Composer c;
    QVERIFY(c.start());
    // Filler bytes will do, since the limit goes by the length of the data. Pasting finishes
    // within the call, so the checks need no waiting.
    c.view.clipboardPicture = QByteArray(size, 'x');
    c.state.handlePasteImage();
    QCOMPARE(c.composer().pendingFile().has_value(), pending);
    QCOMPARE(c.errorBars(), errors);
    // A refused picture leaves nothing behind.
    QCOMPARE(QDir(c.tempDir.path()).entryList(QDir::Files).size(), pending ? 1 : 0);
}

void ChatComposerTest::secondPasteReplacesTheFirst()
{
    Composer c;
    QVERIFY(c.start());
    c.view.clipboardError = QStringLiteral("无法解码剪贴板图片");
    c.state.handlePasteImage();
    // A clipboard that cannot be read leaves the slot empty and shows the user no error bar.
    QVERIFY(!c.composer().pendingFile());
    QVERIFY(c.errorBars().isEmpty());   // only the log hears of it

    c.view.clipboardError.clear();
    c.view.clipboardPicture = QByteArray("first");
    c.state.handlePasteImage();
    const QString first = c.composer().pendingFile().value_or(QString());
    c.view.clipboardPicture = QByteArray("second");
    c.state.handlePasteImage();
    QVERIFY(c.composer().pendingFile().has_value());
    // The second picture gets a path of its own instead of overwriting the first file, even when
    // the pastes follow each other at once.
    QVERIFY(*c.composer().pendingFile() != first);
    QVERIFY(QFile::exists(first));
}

// Runs on a core application without a GUI, so no display is needed; the view double hands over
// pictures as plain bytes. The moc include after it is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(ChatComposerTest)
#include "tst_chat_composer.moc"
