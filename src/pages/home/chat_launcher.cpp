/*
 * Raises a running chat window or starts this program again as one. open() sets a busy flag, tries
 * to raise the window and starts a process only if that fails. The flag falls at once when nothing
 * was started, otherwise when the hold timer runs out.
 */
#include "pages/home/chat_launcher.h"
#include "core/log.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

ChatLauncher::ChatLauncher(Platform &platform, std::chrono::milliseconds holdAfterStart, QObject *parent)
    : QObject(parent), _platform(platform)
{
    _hold.setSingleShot(true);
    _hold.setInterval(holdAfterStart);
    connect(&_hold, &QTimer::timeout, this, [this] { _isOpeningChat = false; });
}

void ChatLauncher::stop()
{
    _closing = true;
    _hold.stop();
}

QCoro::Task<> ChatLauncher::open(std::function<LaunchArguments()> facts)
{
    if (_isOpeningChat || _closing)
        co_return;
    // Set before the first wait, so a second tap during raiseWindow() is turned away.
    _isOpeningChat = true;
    QPointer self(this);
    const bool raised = co_await _platform.raiseWindow(WindowRole::Chat);
    if (!self || _closing)
        co_return;
    if (raised) {
        _isOpeningChat = false;
        co_return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = facts().toChatArguments();
    const QString error = _platform.startDetached(program, arguments);
    if (!error.isEmpty()) {
        // Nothing was started, so nothing can turn up late: the next tap may try again at once.
        qCDebug(lcShop).noquote() << QStringLiteral("启动客服窗口失败: ") + error;
        _isOpeningChat = false;
        co_return;
    }
    // The flag stays set here; the timer's timeout clears it.
    _hold.start();
}
