/*
 * Turns what the user types, picks, drops, pastes or captures into chat messages. Dropped, pasted
 * and captured files wait as the one pending file until send(), while emoji and picked files go at
 * once; all of them end in uploadAndSendImage, which uploads, sends the message and passes the
 * stored one to the deliver hook. Flags guard against overlapping actions, and changed() tells the
 * widgets to read the state again. Each flow checks after a wait that the composer still exists
 * and is not closing before touching members.
 */
#include "pages/chat/chat_composer.h"
#include "core/log.h"

#include "core/install_layout.h"
#include "platform/private_folder.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// isTemporaryPicture looks for these at the start of a file name, and pendingFileName tells the
// two kinds apart by them. Emoji copies ("emoji_5.png") carry neither, so they are not deleted
// after sending.
const QString kPasteMarker = QStringLiteral("cs_paste_");
const QString kScreenshotMarker = QStringLiteral("cs_screenshot_");
const QStringList kTemporaryMarkers{kPasteMarker, kScreenshotMarker};

} // namespace

// The view, the service and the text controller are held by reference and must outlive the
// composer.
ChatComposer::ChatComposer(ChatView &view, CsApiService &api, TextFieldController &text, Hooks hooks,
                           ComposerOptions options, QObject *parent)
    : QObject(parent), _view(view), _api(api), _text(text), _hooks(std::move(hooks)), _options(std::move(options))
{
}

ChatComposer::~ChatComposer()
{
    // Set before the uploads go: a flow resumed by deleting its upload must leave at once, not
    // delete that upload a second time.
    _closing = true;
    // The uploads are children: deleting them here ends their requests while this object is whole.
    qDeleteAll(findChildren<AttachmentUpload *>(Qt::FindDirectChildrenOnly));
}

QCoro::Task<> ChatComposer::send()
{
    const QPointer self(this);
    if (_pendingFile) {
        co_await sendPendingFile();
        if (!self || _closing)
            co_return;
    }
    // Read only after the pending file is through, so words typed during its upload go too. A
    // failed upload does not hold the text back, and with an empty box the send ends here.
    const QString text = _text.text().trimmed();
    if (text.isEmpty() || _isSending || !_hooks.sessionReady())
        co_return;
    // Set before the wait, so a second send() meanwhile stops at the check above. The box is
    // cleared at once too, leaving it free for the next message.
    _isSending = true;
    _text.clear();
    emit changed();
    const std::optional<CsMessage> stored = co_await _api.sendMessage(text);
    if (!self || _closing)
        co_return;
    if (stored) {
        _hooks.deliver(*stored);
    } else {
        // Typing again must not be lost to a failed send: the text only comes back into an empty box.
        if (_text.text().isEmpty())
            _text.setText(text);
        _showError(kSendFailedText);
    }
    _isSending = false;
    emit changed();
    _view.focusInput();
}

QCoro::Task<> ChatComposer::sendEmoji(int number)
{
    // Pictures are numbered 1 to 27, so 0 and 28 are ignored. A running upload also refuses, since
    // _isUploading is one flag for one upload.
    if (_isSending || _isUploading || !_hooks.sessionReady() || number < 1 || number > kEmojiCount)
        co_return;
    setShowEmojiPanel(false);
    QFile source(emojiPath(number));
    if (!source.open(QIODevice::ReadOnly)) {
        qCDebug(lcChat).noquote() << QStringLiteral("发送表情失败: ") + source.errorString();
        co_return;
    }
    const QByteArray bytes = source.readAll();
    const QString folder = _temporaryFolder();
    const QString name = QStringLiteral("emoji_%1.png").arg(number);
    // A copy there is one of ours from an earlier send of this emoji: no one else can write in that folder.
    if (!folder.isEmpty())
        QFile::remove(QDir(folder).filePath(name));
    const Fallible<QString> copy = writeNewFile(folder, name, bytes);
    if (!copy.ok()) {
        qCDebug(lcChat).noquote() << QStringLiteral("发送表情失败: ") + copy.error();
        co_return;
    }
    co_await uploadAndSendImage(copy.value());
}

QCoro::Task<> ChatComposer::pickAndSendFile()
{
    const QPointer self(this);
    // pickFile is a hook that may be unset; calling an empty std::function would throw.
    if (!_hooks.sessionReady() || _isUploading || !pickFile)
        co_return;
    const Fallible<std::optional<QString>> picked = pickFile(filePickRequest());
    // The dialog may process events while it is open, so the composer can be gone when it returns.
    if (!self || _closing)
        co_return;
    if (!picked.ok()) {
        _showError(kPickFailedPrefix + picked.error());
        co_return;
    }
    // A cancelled dialog is no error and shows nothing; an empty path is treated the same.
    if (!picked.value() || picked.value()->isEmpty())
        co_return;
    const QString path = *picked.value();
    const QFileInfo info(path);
    if (!info.isFile()) {
        _showError(kPickFailedPrefix + QStringLiteral("无法读取文件"));
        co_return;
    }
    // Checked before any request is made; a file of exactly the limit passes.
    if (info.size() > attachment::kMaxFileBytes) {
        _showError(attachment::tooLargeText(info.size()));
        co_return;
    }
    co_await uploadAndSendImage(path);
}

FilePickRequest ChatComposer::filePickRequest() const
{
    // A folder that does not exist is passed on as "", which leaves the starting place to the
    // system.
    const QString pictures = _options.picturesFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
        : _options.picturesFolder;
    // Pictures are what is sent most; "所有文件" keeps every other file one choice away.
    return {QFileInfo(pictures).isDir() ? pictures : QString(),
            {QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"), QStringLiteral("所有文件 (*)")}};
}

void ChatComposer::handleDroppedFile(const QString &path)
{
    // _acceptsFile comes last because it can show an error bar, which a drop refused for the other
    // reasons must not do.
    if (!_hooks.sessionReady() || _isUploading || !_acceptsFile(path))
        return;
    _pendingFile = path;
    emit changed();
}

// A folder or a missing path is refused silently, a file over the limit with an error bar.
bool ChatComposer::_acceptsFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (info.size() > attachment::kMaxFileBytes) {
        _showError(attachment::tooLargeText(info.size()));
        return false;
    }
    return true;
}

void ChatComposer::setPendingFile(QString path)
{
    _pendingFile = std::move(path);
    emit changed();
}

void ChatComposer::cancelPendingFile()
{
    if (!_pendingFile)
        return;
    // Copied before the reset destroys the stored string. Only a temporary picture is deleted
    // below; a file the user dropped stays on disk.
    const QString path = *_pendingFile;
    _pendingFile.reset();
    emit changed();
    if (isTemporaryPicture(path))
        QFile::remove(path);
}

QCoro::Task<> ChatComposer::sendPendingFile()
{
    if (!_pendingFile)
        co_return;
    const QString path = *_pendingFile;
    // Taken out before the upload starts, so the card disappears and another send() cannot send
    // the same file twice.
    _pendingFile.reset();
    emit changed();
    // Decided before the wait because the composer may be gone after it; the clean-up below uses
    // only locals and a static call.
    const bool temporary = isTemporaryPicture(path);
    co_await uploadAndSendImage(path);
    // Even after a failure: a pasted or captured picture is taken again, not retried.
    if (temporary)
        QFile::remove(path);
}

QCoro::Task<> ChatComposer::uploadAndSendImage(QString path)
{
    const QPointer self(this);
    if (_closing)
        co_return;
    // Stays set through both the upload and the message that follows. The early returns leave it
    // set, as they happen only when the composer is going away.
    _isUploading = true;
    emit changed();
    // A direct child, so that the destructor finds it and ends its requests.
    auto *upload = new AttachmentUpload(_api.baseUrl(), _api.token(), _options.upload, this);
    const AttachmentUpload::Result result = co_await upload->run(path);
    if (!self || _closing)
        co_return;
    // Only after the check above: on closing, the destructor deletes it.
    delete upload;
    if (!result.error.isEmpty()) {
        _showError(result.error);
    } else {
        const bool image = attachment::isImageExtension(attachment::extensionOf(path));
        const QString contentType = image ? QStringLiteral("image") : QStringLiteral("file");
        // Only files that are not images carry a name, such as "report.pdf".
        const std::optional<QString> originalName =
            image ? std::nullopt : std::optional<QString>(attachment::displayName(path));
        const QString fileUrl = result.fileUrl;
        const std::optional<CsMessage> stored =
            co_await _api.sendImageMessage(contentType, fileUrl, originalName, fileUrl);
        if (!self || _closing)
            co_return;
        if (stored)
            _hooks.deliver(*stored);
    }
    _isUploading = false;
    emit changed();
}

QCoro::Task<> ChatComposer::takeScreenshot()
{
    const QPointer self(this);
    if (!_hooks.sessionReady() || _isUploading || _isCapturing)
        co_return;
    setCapturing(true);
    // Read before the capture, which can disturb the list's position; without an offset nothing is
    // restored.
    const std::optional<double> offset = _view.scrollOffset();
    const Fallible<std::optional<QString>> captured = co_await _view.captureScreenRegion(_temporaryFolder());
    if (!self || _closing)
        co_return;
    // Three outcomes: a failure shows a bar, a picture becomes the pending file, and a cancelled
    // capture changes nothing. Capturing ends after each of them.
    if (!captured.ok()) {
        qCDebug(lcChat).noquote() << kCaptureFailedPrefix + captured.error();
        _showError(kCaptureFailedPrefix + captured.error());
    } else if (captured.value()) {
        setPendingFile(*captured.value());
    }
    setCapturing(false);
    if (offset)
        _restoreScrollPosition(*offset);
}

void ChatComposer::handlePasteImage()
{
    if (!_hooks.sessionReady() || _isUploading)
        return;
    const Fallible<std::optional<QString>> saved = _view.saveClipboardPicture(_temporaryFolder());
    if (!saved.ok()) {
        qCDebug(lcChat).noquote() << QStringLiteral("粘贴图片失败: ") + saved.error();
        return;
    }
    if (!saved.value())
        return;
    const QString path = *saved.value();
    const qint64 size = QFileInfo(path).size();
    // The picture is already on disk and never becomes the pending file, so it is deleted here.
    // Exactly 30 MB passes.
    if (size > kMaxPastedBytes) {
        _showError(QStringLiteral("图片大小不能超过 30MB，当前 %1MB").arg(double(size) / 1024 / 1024, 0, 'f', 2));
        QFile::remove(path);
        return;
    }
    setPendingFile(path);
}

// The delays all count from this call, not from each other. With this object as context, timers
// still waiting when it is destroyed do not fire.
void ChatComposer::_restoreScrollPosition(double offset)
{
    // The list may still be laying out after the window came back from full screen; later jumps put it
    // right once it has.
    for (const int delay : {0, 100, 300, 600})
        QTimer::singleShot(delay, this, [this, offset] { _view.jumpToScrollOffset(offset); });
}

void ChatComposer::setShowEmojiPanel(bool show)
{
    // An unchanged value emits nothing, so a slot on changed() can set the same value again
    // without looping. The two setters below do likewise.
    if (_showEmojiPanel == show)
        return;
    _showEmojiPanel = show;
    emit changed();
}

void ChatComposer::setDragOver(bool over)
{
    if (_isDragOver == over)
        return;
    _isDragOver = over;
    emit changed();
}

void ChatComposer::setCapturing(bool capturing)
{
    if (_isCapturing == capturing)
        return;
    _isCapturing = capturing;
    emit changed();
}

// The number is not checked here, only in sendEmoji; 5 gives "5.png" in the emoji folder.
QString ChatComposer::emojiPath(int number) const
{
    const QString folder = _options.emojiFolder.isEmpty()
                               ? install_layout::dataFile(QStringLiteral("assets/biaoqing"))
                               : _options.emojiFolder;
    return QDir(folder).filePath(QString::number(number) + QStringLiteral(".png"));
}

bool ChatComposer::isTemporaryPicture(const QString &path) const
{
    const QFileInfo info(path);
    const bool marked = std::any_of(kTemporaryMarkers.cbegin(), kTemporaryMarkers.cend(),
                                    [&](const QString &marker) { return info.fileName().startsWith(marker); });
    const QString folder = _temporaryFolder();
    // Name and folder must both match, so a user's own "cs_paste_a.png" elsewhere is not deleted.
    // The empty test matters because QDir("") means the working directory.
    return marked && !folder.isEmpty() && QDir(info.absolutePath()) == QDir(folder);
}

QString ChatComposer::pendingFileName() const
{
    if (!_pendingFile)
        return QString();
    // The file on disk keeps its machine-made name; the buyer reads what it is.
    if (isTemporaryPicture(*_pendingFile))
        return QFileInfo(*_pendingFile).fileName().startsWith(kScreenshotMarker) ? QStringLiteral("截图.png")
                                                                                 : QStringLiteral("粘贴的图片.png");
    return attachment::displayName(*_pendingFile);
}

void ChatComposer::_showError(const QString &text)
{
    ChatMessageBar bar;
    bar.text = text;
    bar.red = true;
    _view.showMessageBar(std::move(bar));
}

// Const but may create the folder, hence the mutable member. The same folder object is kept for
// the composer's life, so isTemporaryPicture compares against the folder the pictures were written
// to.
QString ChatComposer::_temporaryFolder() const
{
    if (!_options.temporaryFolder.isEmpty())
        return _options.temporaryFolder;
    // Made at first need: a chat that never pastes, captures or sends an emoji leaves nothing behind.
    if (!_privateFolder)
        _privateFolder = std::make_unique<PrivateTemporaryFolder>();
    return _privateFolder->path();
}
