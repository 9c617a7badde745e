#pragma once

#include "core/fallible.h"
#include "pages/chat/chat_message_bar.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// What the chat page's logic may ask of whatever shows it: the window and its user.
// The widgets implement it; tests implement it with a recorder.
class ChatView
{
public:
    virtual ~ChatView() = default;

    // Brings the newest message into sight: the history at the start, the user's own message. Whatever
    // arrives later keeps the newest in sight by itself while the user is at the bottom, and leaves a
    // user who scrolled up to read where they are.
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

    // Links and downloads from the chat.
    virtual void showMessageBar(ChatMessageBar bar) = 0;
    // Hands an http(s) address to the system's browser; why it failed, "" when it was opened.
    virtual QString openUrl(const QUrl &url) = 0;
    // "下载文件" for `fileName` into `folder`, which "更改" may replace; the folder confirmed with "立即下载",
    // nullopt when the user leaves the dialog any other way.
    virtual QCoro::Task<std::optional<QString>> showDownloadDialog(QString fileName, QString folder,
                                                                   qint64 fileSize) = 0;
    // Shows a saved file in the system's file manager; why it failed, "" when it was shown.
    virtual QString revealFile(const QString &path) = 0;
    // The system's folder picker titled `title`; nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(const QString &title) = 0;

    // The message list's scroll position; none while the conversation is not shown.
    virtual std::optional<double> scrollOffset() const = 0;
    // Jumps there without animation, within what the list can scroll to now.
    virtual void jumpToScrollOffset(double offset) = 0;

    // The capture button: gets the window out of the way, copies the primary screen, lets the user drag
    // out a region over it and saves that as "cs_screenshot_<ms>.png" in `folder`. The path; none when
    // the user chose nothing or the screen could not be copied; a failure with its reason. The window is
    // back in its normal size, in front and focused, whatever happened.
    virtual QCoro::Task<Fallible<std::optional<QString>>> captureScreenRegion(QString folder) = 0;
    // A picture on the clipboard saved as "cs_paste_<ms>.png" in `folder`; none when the clipboard holds
    // no picture; a failure when it cannot be read or written.
    virtual Fallible<std::optional<QString>> saveClipboardPicture(const QString &folder) = 0;

    virtual void minimizeWindow() = 0;
    // Closes the window for good, which ends the program.
    virtual void closeWindow() = 0;
};
