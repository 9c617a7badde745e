#pragma once

#include "core/launch_arguments.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class Platform;

// "联系客服": brings the user's running chat window to the front, or starts the chat window (this
// executable again, detached, in chat mode). One launch at a time: further taps are ignored while a
// launch is under way and for `holdAfterStart` after a new process has been started, since a chat
// window that has not shown itself yet cannot be found and a tap then would start a second one.
class ChatLauncher : public QObject
{
    Q_OBJECT
public:
    ChatLauncher(Platform &platform, std::chrono::milliseconds holdAfterStart, QObject *parent = nullptr);

    // `facts` is asked only when a chat window is started, for the values of that moment.
    QCoro::Task<> open(std::function<LaunchArguments()> facts);
    bool isOpeningChat() const { return _isOpeningChat; }
    // Nothing is started after this, also by a launch still looking for a running window.
    void stop();

private:
    Platform &_platform;
    bool _isOpeningChat = false;
    bool _closing = false;
    QTimer _hold;
};
