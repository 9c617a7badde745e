/*
 * Switches between three stacked pages and passes the canvas's signals on to whoever owns the
 * list. Each call of setConversation chooses the page from the two values it is given, then hands
 * the messages to the canvas. The scroll methods work on the canvas's vertical bar, and an offset
 * counts only while the canvas is the page shown. A tapped picture is the one thing handled here:
 * it opens a viewer, whose save requests leave through the same signal as the canvas's own.
 */
#include "gui/chat/message_list.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "gui/chat/chat_icons.h"
#include "gui/chat/image_viewer.h"
#include "gui/chat/message_canvas.h"
#include "gui/theme.h"
#include "gui/widgets/spinner.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kEmptyCircle = 96;

} // namespace

// The first page added to an empty stack becomes the current one, so the spinner shows until
// setConversation chooses otherwise.
MessageList::MessageList(const QString &chatBaseUrl, QWidget *parent)
    : QStackedWidget(parent), _connecting(new QWidget(this)), _empty(_buildEmptyState()),
      _canvas(new MessageCanvas(chatBaseUrl, this))
{
    setObjectName(QStringLiteral("messageList"));
    setAccessibleName(QStringLiteral("消息列表"));
    _connecting->setObjectName(QStringLiteral("messageListConnecting"));
    auto *spinning = new QVBoxLayout(_connecting);
    spinning->addWidget(new Spinner(32, QColor(theme::kPrimary), std::chrono::milliseconds(1000), _connecting), 0,
                        Qt::AlignCenter);
    _canvas->setObjectName(QStringLiteral("conversation"));
    addWidget(_connecting);
    addWidget(_empty);
    addWidget(_canvas);

    connect(_canvas, &MessageCanvas::linkTapped, this, &MessageList::linkTapped);
    connect(_canvas, &MessageCanvas::saveImageRequested, this, &MessageList::saveImageRequested);
    connect(_canvas, &MessageCanvas::imageTapped, this, [this](const QString &url) {
        ImageViewer *viewer = ImageViewer::open(window(), url);
        connect(viewer, &ImageViewer::saveRequested, this, &MessageList::saveImageRequested);
    });
}

QWidget *MessageList::_buildEmptyState()
{
    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("messageListEmpty"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch(1);

    auto *circle = new QLabel(QString(chat_icons::kForum), empty);
    circle->setFixedSize(kEmptyCircle, kEmptyCircle);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(theme::iconFont(48));
    // Half the side as radius (96 / 2 = 48) turns the square label into a full circle.
    circle->setStyleSheet(QStringLiteral("QLabel { background: white; color: #1976D2; border-radius: %1px; }")
                              .arg(kEmptyCircle / 2));
    auto *shadow = new QGraphicsDropShadowEffect(circle);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 25));
    circle->setGraphicsEffect(shadow);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    auto *ready = new QLabel(QStringLiteral("客服已就绪，请输入您的问题"), empty);
    theme::setText(ready, 16, QFont::Medium, QColor(0x666666));
    column->addWidget(ready, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *hint = new QLabel(QStringLiteral("也可以查看右侧展示内容了解更多"), empty);
    theme::setText(hint, 13, QFont::Normal, QColor(0x9E9E9E));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

void MessageList::setConversation(bool connecting, const QList<CsMessage> &messages)
{
    // A conversation on screen stays there while the chat connects again.
    QWidget *shown = !messages.isEmpty() ? static_cast<QWidget *>(_canvas) : connecting ? _connecting : _empty;
    // An update that stays on the same page skips the switch and leaves the geometry to the
    // stack's own layout.
    if (currentWidget() != shown) {
        setCurrentWidget(shown);
        // The page just shown gets its size now rather than at the next layout pass, so rows are laid out
        // for the width they are seen at.
        shown->setGeometry(contentsRect());
    }
    // Runs whichever page shows, with an empty list too, and has to follow the resize above.
    _canvas->setMessages(messages);
}

void MessageList::scrollToBottom()
{
    _canvas->scrollToBottom();
}

// Whole pixels of the canvas's bar, in the form jumpToScrollOffset takes back.
std::optional<double> MessageList::scrollOffset() const
{
    if (currentWidget() != _canvas)
        return std::nullopt;
    return double(_canvas->verticalScrollBar()->value());
}

void MessageList::jumpToScrollOffset(double offset)
{
    if (currentWidget() != _canvas)
        return;
    QScrollBar *bar = _canvas->verticalScrollBar();
    // Clamped while still a double, so a huge offset cannot overflow the int. With a maximum of
    // 500, 612.4 lands on 500 and -3 on 0. The limit is the bar's present maximum, so the rows
    // must be there before an old offset is restored.
    bar->setValue(int(std::clamp(std::round(offset), 0.0, double(bar->maximum()))));
}
