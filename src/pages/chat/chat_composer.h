#pragma once

#include "core/chat/cs_api_service.h"
#include "core/chat/cs_message.h"
#include "core/fallible.h"
#include "pages/chat/attachment_upload.h"
#include "pages/chat/chat_view.h"
#include "pages/text_field_controller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PrivateTemporaryFolder;

// What the file button's open-file dialog is asked for.
struct FilePickRequest
{
    QString startFolder;   // "" = wherever the system likes
    QStringList filters;   // "名称 (*.a *.b)" entries, the first one chosen at the start
};

struct ComposerOptions
{
    UploadTimeouts upload;
    // Where emoji copies are written and where paste and capture leave their pictures; empty: a folder
    // of this user only (PrivateTemporaryFolder).
    QString temporaryFolder;
    // The 27 emoji pictures "1.png" … "27.png"; empty: data/assets/biaoqing beside the executable.
    QString emojiFolder;
    // Where the picture button's dialog opens; empty: the user's Pictures folder.
    QString picturesFolder;
};

// What the input bar sends: typed text, emoji and files, each uploaded to storage first. It keeps the
// bar's state (sending, uploading, the pending file, the picker) so the widgets only show it.
class ChatComposer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kEmojiCount = 27;
    static inline const QString kUploadingText = QStringLiteral("图片上传中…");
    static inline const QString kSendFailedText = QStringLiteral("消息发送失败，请重试");
    static inline const QString kPickFailedPrefix = QStringLiteral("选择文件失败：");
    static inline const QString kCaptureFailedPrefix = QStringLiteral("截图失败：");
    static constexpr qint64 kMaxPastedBytes = 30LL * 1024 * 1024;

    struct Hooks
    {
        std::function<bool()> sessionReady;
        // A message the server stored; the page adds it to the conversation.
        std::function<void(const CsMessage &message)> deliver;
    };

    ChatComposer(ChatView &view, CsApiService &api, TextFieldController &text, Hooks hooks,
                 ComposerOptions options = {}, QObject *parent = nullptr);
    ~ChatComposer() override;

    // The pending file first, then the trimmed text.
    QCoro::Task<> send();
    QCoro::Task<> sendEmoji(int number);
    // The picture button: the dialog opens among the user's pictures (filePickRequest) and the chosen
    // file, a picture or any other, goes at once and never becomes the pending file.
    QCoro::Task<> pickAndSendFile();
    FilePickRequest filePickRequest() const;
    void handleDroppedFile(const QString &path);
    // A picture from paste or capture waits for the next send; it replaces an earlier pending file.
    void setPendingFile(QString path);
    void cancelPendingFile();
    QCoro::Task<> sendPendingFile();
    QCoro::Task<> uploadAndSendImage(QString path);
    // The capture button: the region the user picks becomes the pending file. The message list comes
    // back to where it was.
    QCoro::Task<> takeScreenshot();
    // Ctrl+V or "粘贴" while the clipboard holds a picture.
    void handlePasteImage();

    // The system's open-file dialog: the chosen path, nullopt when cancelled, or why it failed.
    std::function<Fallible<std::optional<QString>>(const FilePickRequest &request)> pickFile;

    bool isSending() const { return _isSending; }
    bool isUploading() const { return _isUploading; }
    const std::optional<QString> &pendingFile() const { return _pendingFile; }
    // The pending file as its card names it: a pasted or captured picture by what it is ("粘贴的图片.png",
    // "截图.png"), any other file by its own name; "" with none.
    QString pendingFileName() const;
    bool showEmojiPanel() const { return _showEmojiPanel; }
    void setShowEmojiPanel(bool show);
    bool isDragOver() const { return _isDragOver; }
    void setDragOver(bool over);
    bool isCapturing() const { return _isCapturing; }
    void setCapturing(bool capturing);
    QString emojiPath(int number) const;
    // "" when no folder of this user only could be made; pictures then cannot be pasted or captured.
    QString temporaryFolder() const { return _temporaryFolder(); }
    // Only pictures we wrote ourselves into the temporary folder are ever deleted.
    bool isTemporaryPicture(const QString &path) const;

signals:
    void changed();

private:
    bool _acceptsFile(const QString &path);
    void _showError(const QString &text);
    void _restoreScrollPosition(double offset);
    QString _temporaryFolder() const;

    ChatView &_view;
    CsApiService &_api;
    TextFieldController &_text;
    Hooks _hooks;
    ComposerOptions _options;
    bool _closing = false;
    bool _isSending = false;
    bool _isUploading = false;
    bool _showEmojiPanel = false;
    bool _isDragOver = false;
    bool _isCapturing = false;
    std::optional<QString> _pendingFile;
    mutable std::unique_ptr<PrivateTemporaryFolder> _privateFolder;
};
