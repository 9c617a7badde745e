#pragma once

#include <QLabel>
#include <QString>

#include <chrono>

// A message across the bottom of the chat window that goes away by itself: dark grey for a report,
// red for an error. A newer bar replaces one still shown.
class ChatMessageBar : public QLabel
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNormalDuration{2000};
    static constexpr std::chrono::milliseconds kErrorDuration{4000};

    static ChatMessageBar *show(QWidget *page, const QString &text, bool error);

    bool isError() const { return _error; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ChatMessageBar(QWidget *page, const QString &text, bool error);
    void _place();

    bool _error;
};
