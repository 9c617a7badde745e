#pragma once

#include "core/chat/cs_message.h"

#include <QList>
#include <QStackedWidget>

#include <optional>

class MessageCanvas;

// The message area of the chat column: a spinner while the window connects, a friendly empty state
// when there is nothing to show, otherwise the conversation. Taps on links, file cards and pictures are
// passed on; the list opens nothing itself but the picture viewer.
class MessageList : public QStackedWidget
{
    Q_OBJECT
public:
    explicit MessageList(const QString &chatBaseUrl, QWidget *parent = nullptr);

    // The spinner while connecting with nothing to show yet; a conversation stays in sight while connecting.
    void setConversation(bool connecting, const QList<CsMessage> &messages);
    void scrollToBottom();
    // The conversation's scroll position; none while it is not the page shown.
    std::optional<double> scrollOffset() const;
    void jumpToScrollOffset(double offset);

    MessageCanvas *canvas() const { return _canvas; }

signals:
    void linkTapped(const QString &url, const QString &originalName);
    void saveImageRequested(const QString &url);

private:
    QWidget *_buildEmptyState();

    QWidget *_connecting;
    QWidget *_empty;
    MessageCanvas *_canvas;
};
