#pragma once

#include "pages/chat/chat_message_bar.h"

#include <QFrame>

class QLabel;
class QPushButton;

// The chat window's message bar: along the bottom edge of the page, over whatever is there, until its
// time is up or its action is pressed. A newer bar replaces the one shown.
class ChatMessageBarView : public QFrame
{
    Q_OBJECT
public:
    static ChatMessageBarView *show(QWidget *page, ChatMessageBar bar);

    QString text() const;
    bool isError() const { return _error; }
    QPushButton *actionButton() const { return _action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ChatMessageBarView(QWidget *page, ChatMessageBar bar);
    void _place();

    QLabel *_text = nullptr;
    QPushButton *_action = nullptr;
    bool _error = false;
};
