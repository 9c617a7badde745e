/*
 * Shows a self-deleting label along the bottom of a page. show() schedules earlier bars for
 * deletion, builds the new one, raises it and starts its timer. The constructor puts an event
 * filter on the page, so a resize runs _place() again.
 */
#include "gui/chat/chat_message_bar.h"

#include "gui/theme.h"

#include <QEvent>
#include <QTimer>

namespace {

constexpr int kMargin = 12;
const QColor kNormalBackground(0x32, 0x32, 0x32);
const QColor kErrorBackground(0xD3, 0x2F, 0x2F);

} // namespace

ChatMessageBar::ChatMessageBar(QWidget *page, const QString &text, bool error) : QLabel(page), _error(error)
{
    setObjectName(QStringLiteral("messageBar"));
    setTextFormat(Qt::PlainText);   // paths and server texts are shown as they are
    setText(text);
    setAccessibleName(text);
    setWordWrap(true);
    setContentsMargins(16, 12, 16, 12);
    setAutoFillBackground(true);
    theme::setText(this, 14, QFont::Normal, Qt::white);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, error ? kErrorBackground : kNormalBackground);
    setPalette(palette);
    page->installEventFilter(this);
    _place();
}

ChatMessageBar *ChatMessageBar::show(QWidget *page, const QString &text, bool error)
{
    // The search runs before the new bar exists, so it cannot delete that one.
    for (ChatMessageBar *previous : page->findChildren<ChatMessageBar *>(Qt::FindDirectChildrenOnly))
        previous->deleteLater();
    auto *bar = new ChatMessageBar(page, text, error);
    bar->QWidget::show();
    bar->raise();
    // With the bar as context, the timer dies with it if a newer bar replaces it first.
    QTimer::singleShot(error ? kErrorDuration : kNormalDuration, bar, &QObject::deleteLater);
    return bar;
}

bool ChatMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QLabel::eventFilter(watched, event);
}

void ChatMessageBar::_place()
{
    const int width = parentWidget()->width() - 2 * kMargin;
    // Wrapped text needs its width first: a page 400 wide gives 376.
    const int height = heightForWidth(width);
    setGeometry(kMargin, parentWidget()->height() - kMargin - height, width, height);
}
