#include "gui/chat/chat_text_box.h"

#include "gui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kLineHeight = 1.5;

} // namespace

ChatTextBox::ChatTextBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setAccessibleName(QStringLiteral("输入消息"));
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Files dropped here belong to the bar, which makes them the pending file.
    setAcceptDrops(false);
    // Tab leaves for the send button and the rest of the window: a tab character in a chat message is
    // worth less than a keyboard that can get out of the box.
    setTabChangesFocus(true);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    theme::setText(this, 15, QFont::Normal, QColor(0x333333));
    connect(this, &QPlainTextEdit::textChanged, this, &ChatTextBox::_fitHeight);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatTextBox::_fitHeight);
    _fitHeight();
}

void ChatTextBox::keyPressEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        // Key_Return is the main keyboard's Enter; the keypad's is Key_Enter and keeps its default.
        if (event->key() == Qt::Key_Return && !(event->modifiers() & Qt::ShiftModifier)) {
            event->accept();
            emit sendRequested();
            return;
        }
        if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier) && pasteImage && pasteImage()) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatTextBox::mousePressEvent(QMouseEvent *event)
{
    emit pressed();
    QPlainTextEdit::mousePressEvent(event);
}

QMenu *ChatTextBox::createMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool selected = textCursor().hasSelection();
    if (selected && !isReadOnly())
        menu->addAction(QStringLiteral("剪切"), this, &QPlainTextEdit::cut);
    if (selected)
        menu->addAction(QStringLiteral("复制"), this, &QPlainTextEdit::copy);
    menu->addAction(QStringLiteral("粘贴"), this, &ChatTextBox::_paste);
    if (!toPlainText().isEmpty())
        menu->addAction(QStringLiteral("全选"), this, &QPlainTextEdit::selectAll);
    return menu;
}

void ChatTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ChatTextBox::_paste()
{
    if (pasteImage && pasteImage())
        return;
    insertPlainText(QGuiApplication::clipboard()->text());
}

void ChatTextBox::insertFromMimeData(const QMimeData *source)
{
    // Rich text from a web page or a document arrives as its words only.
    if (source->hasText())
        insertPlainText(source->text());
}

void ChatTextBox::_fitHeight()
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    _visibleLines = std::clamp(lines, kMinLines, kMaxLines);
    const int lineHeight = int(std::ceil(fontMetrics().height() * kLineHeight));
    const int margins = int(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom();
    setFixedHeight(_visibleLines * lineHeight + margins);
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}
