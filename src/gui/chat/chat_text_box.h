#pragma once

#include <QPlainTextEdit>

#include <functional>

class QMenu;

// The input bar's text box: plain text only, 3 to 6 lines high and then scrolling. Enter sends and
// Shift+Enter breaks the line; Ctrl+V and "粘贴" first offer the clipboard to pasteImage, so a picture
// becomes the pending file instead of text.
class ChatTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMinLines = 3;
    static constexpr int kMaxLines = 6;

    explicit ChatTextBox(QWidget *parent = nullptr);

    // True when it took a picture from the clipboard.
    std::function<bool()> pasteImage;

    // The context menu's items for the current selection; the caller owns the menu.
    QMenu *createMenu(QWidget *parent);
    int visibleLines() const { return _visibleLines; }

signals:
    void sendRequested();
    void pressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void _paste();
    void _fitHeight();

    int _visibleLines = kMinLines;
};
