#pragma once

#include "platform/platform.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// How a start of the program finds the user's running shop or chat window where windows cannot be
// looked up by their title: the window's process listens on a local socket that only its own user may
// reach, and a "raise" request brings its window forward. The socket is named after the window and the
// user, so each user has at most one of each.
class WindowLink
{
public:
    // A chat process that does not answer within this is taken for gone.
    static constexpr std::chrono::milliseconds kAnswerDeadline{1000};

    // "torvane-shop-<uid>" or "torvane-chat-<uid>" in the user's runtime folder (XDG_RUNTIME_DIR), or in
    // the temporary folder when there is none.
    static QString defaultAddress(WindowRole role);

    explicit WindowLink(QString address);
    ~WindowLink();

    const QString &address() const { return _address; }

    // The window's side: answers every raise request by running `raise`. A socket left behind
    // by a process that died is taken over; one that still answers, or that is not this user's,
    // is left alone. False, with a log line, when it cannot listen.
    bool listen(std::function<void()> raise);

    // The side that looks: true once a process of this user has answered that it raised its window; false when there is none, or it does not answer within `deadline`.
    static QCoro::Task<bool> requestRaise(QString address, std::chrono::milliseconds deadline = kAnswerDeadline);

private:
    void _serve(QLocalSocket *client);

    QString _address;
    std::function<void()> _raise;
    std::unique_ptr<QLocalServer> _server;
};
