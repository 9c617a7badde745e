#pragma once

#include <QWidget>

#include <functional>

class ChatTextBox;
class CustomerServicePageState;
class EmojiPicker;
class PendingFileCard;
class QLabel;
class QPushButton;
class QToolButton;
class Spinner;

// The composer under the conversation: the download strip, the tool row ("表情", "发送文件和图片",
// "截图"), the emoji picker, the pending file's card, the text box, the hint and "发送(S)". The whole bar
// takes dropped files. What it shows comes from the page state; it keeps nothing of its own.
class InputBar : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kHint = QStringLiteral("Enter 发送 / Shift+Enter 换行 / Ctrl+V 粘贴图片");

    // downloadStrip becomes the bar's first row.
    InputBar(CustomerServicePageState &state, QWidget *downloadStrip, QWidget *parent = nullptr);
    ~InputBar() override;

    // Ctrl+V and "粘贴" ask this first; true when it took a picture from the clipboard. The default
    // keeps a clipboard picture as a temporary PNG and makes it the pending file.
    std::function<bool()> pasteImage;

    ChatTextBox *textBox() const { return _textBox; }
    QPushButton *sendButton() const { return _send; }
    QToolButton *emojiButton() const { return _emojiButton; }
    QToolButton *fileButton() const { return _fileButton; }
    QToolButton *captureButton() const { return _captureButton; }
    EmojiPicker *emojiPicker() const { return _picker; }
    PendingFileCard *pendingCard() const { return _card; }

signals:
    // The "截图" button: the capture flow is started by whoever owns it.
    void captureRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildToolRow();
    QWidget *_buildBottomRow();
    bool _pasteClipboardPicture();
    void _update();

    CustomerServicePageState &_state;
    ChatTextBox *_textBox = nullptr;
    QPushButton *_send = nullptr;
    Spinner *_sendSpinner = nullptr;
    QToolButton *_emojiButton = nullptr;
    QToolButton *_fileButton = nullptr;
    QToolButton *_captureButton = nullptr;
    Spinner *_captureSpinner = nullptr;
    EmojiPicker *_picker = nullptr;
    PendingFileCard *_card = nullptr;
    QString _cardPath;
};
