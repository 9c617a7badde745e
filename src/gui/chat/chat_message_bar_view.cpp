/*
 * Builds a message bar with an optional action button and keeps it at the bottom of its page.
 * show() retires earlier bars, creates the new one and starts its timer; pressing the action ends
 * the bar sooner. The bar filters the page's events so that _place() runs again after a resize.
 */
#include "gui/chat/chat_message_bar_view.h"

#include "gui/theme.h"
#include "gui/widgets/accessibility.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kMargin = 12;

} // namespace

ChatMessageBarView *ChatMessageBarView::show(QWidget *page, ChatMessageBar bar)
{
    for (ChatMessageBarView *previous : page->findChildren<ChatMessageBarView *>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the old bar is hidden at once to keep the two from
        // overlapping.
        previous->hide();
        previous->deleteLater();
    }
    // Read before the bar is moved into the view.
    const std::chrono::milliseconds duration = bar.duration;
    auto *view = new ChatMessageBarView(page, std::move(bar));
    // The static show() hides the inherited one, hence the qualified call.
    view->QFrame::show();
    view->raise();
    QTimer::singleShot(duration, view, &QObject::deleteLater);
    return view;
}

ChatMessageBarView::ChatMessageBarView(QWidget *page, ChatMessageBar bar) : QFrame(page), _error(bar.red)
{
    setObjectName(QStringLiteral("chatMessageBar"));
    setStyleSheet(QStringLiteral("#chatMessageBar { background: %1; border-radius: 6px; }")
                      .arg(bar.red ? QStringLiteral("#D32F2F") : QStringLiteral("#323232")));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(12);
    _text = new QLabel(this);
    // Paths and server words go on the bar: they are shown as they are, never as markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setText(bar.text);
    _text->setAccessibleName(bar.text);
    theme::setText(_text, 14, QFont::Normal, Qt::white);
    row->addWidget(_text, 1);
    if (!bar.actionText.isEmpty()) {
        _action = new QPushButton(bar.actionText, this);
        _action->setAccessibleName(bar.actionText);
        _action->setCursor(Qt::PointingHandCursor);
        _action->setFlat(true);
        _action->setStyleSheet(QStringLiteral("QPushButton { color: #90CAF9; border: none; font-weight: 600; padding: 4px 8px; }"));
        accessibility::pressOnEnter(_action);
        accessibility::showFocusRing(_action, 4);
        // deleteLater() only schedules deletion, so the captured action is still alive when it
        // runs. An empty action just closes the bar.
        connect(_action, &QPushButton::clicked, this, [this, action = std::move(bar.action)] {
            hide();
            deleteLater();
            if (action)
                action();
        });
        row->addWidget(_action);
    }
    page->installEventFilter(this);
    _place();
}

QString ChatMessageBarView::text() const
{
    return _text->text();
}

bool ChatMessageBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        _place();
    return QFrame::eventFilter(watched, event);
}

void ChatMessageBarView::_place()
{
    const QWidget *page = parentWidget();
    const int width = page->width() - 2 * kMargin;
    // heightForWidth() is negative when the layout's height does not depend on its width; the size
    // hint serves then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(kMargin, page->height() - height - kMargin, width, height);
}
