#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// What the chat page's logic may ask of whatever shows it: the window and its user.
// The widgets implement it; tests implement it with a recorder.
class ChatView
{
public:
    virtual ~ChatView() = default;

    // Brings the newest message into sight.
    virtual void scrollToBottom() = 0;
    // Puts the keyboard focus into the input box.
    virtual void focusInput() = 0;

    // The short notification sound (nothing when its file is missing) and a flash of the taskbar button
    // until the window comes to the front.
    virtual void playNotifySound() = 0;

    // The shake response is made of these.
    virtual void showWindow() = 0;
    virtual void focusWindow() = 0;
    virtual void setStayOnTop(bool onTop) = 0;

    // A message bar at the bottom of the window.
    enum class MessageBar {
        Normal,   // 2 s in the usual colours
        Error,    // on a red background
    };
    virtual void showMessageBar(const QString &text, MessageBar kind) = 0;
    // The system's folder picker titled `title`; nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(const QString &title) = 0;

    virtual void minimizeWindow() = 0;
    // Closes the window for good, which ends the program.
    virtual void closeWindow() = 0;
};
