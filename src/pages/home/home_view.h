#pragma once

#include "pages/home/coupon_offer.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class OrderLookup;

// What the main page's logic may ask of whatever shows it: the window and its user.
// The widgets implement it; tests implement it with a recorder.
class HomeView
{
public:
    enum class Toast {
        Plain,     // 3 s
        Failure,   // 3 s, with a failure icon
        Success,   // 2 s
    };

    virtual ~HomeView() = default;

    // While on, the close button asks the page (onWindowClose) instead of closing the window.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;

    // The page's answer to the close button; an empty function unregisters it.
    virtual void setCloseHandler(std::function<void()> handler) = 0;

    // Closes the window for good, which ends the program.
    virtual void destroyWindow() = 0;

    virtual void toast(const QString &text, Toast kind = Toast::Plain) = 0;

    // "网络错误" with `message`; "重试" runs `retry`, "关闭" or a tap beside the dialog just closes it.
    virtual void showNetworkErrorDialog(const QString &message, std::function<void()> retry) = 0;

    // The system's folder picker, opened in `startFolder` ("" = wherever the system likes); nullopt
    // when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(const QString &startFolder) = 0;
    // Hands a URL to the system (the browser); false when nothing can open it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Shows a folder in the system's file manager; the error text when that fails, "" otherwise.
    virtual QString openFolder(const QString &folder) = 0;

    // The dialogs of the installer download, one on screen at a time: a newer one takes the place of one
    // still open (a question closed so answers false), except the "正在下载中..." note, which is not shown
    // over another.
    virtual void showDownloadingTip() = 0;
    virtual void showDownloadCompleted(std::function<void()> openFolder) = 0;
    virtual void showDownloadError(const QString &message, std::function<void()> redownload) = 0;
    virtual void showFileAlreadyDownloaded(std::function<void()> openFolder) = 0;
    // "文件未下完": true for "是", false for "否".
    virtual QCoro::Task<bool> confirmLeaveDownload() = 0;

    // The retention coupon popup, counting down to `offer`'s deadline (its opening starts that deadline
    // if no popup did before). `loadAmount` is asked once, with the popup as owner; "立即领取 >" runs
    // `claim` until the popup shows the offer over (`claim` itself asks the offer, which may have ended
    // since). Its close icon and Esc close it without claiming, as does closeCouponPopup; a newer popup
    // replaces one still open.
    virtual void showCouponPopup(CouponOffer &offer, CouponAmountSource loadAmount, std::function<void()> claim) = 0;
    virtual void closeCouponPopup() = 0;
    // "我的订单" over the page, drawn from `lookup` until it emits closed().
    virtual void showOrderDialog(OrderLookup &lookup) = 0;
    // "文件未下完" on closing "我的订单" while an order downloads: true for "确认关闭", false for "继续下载".
    virtual QCoro::Task<bool> confirmCloseOrderDialog() = 0;
    // "下载完成" for an order's installer saved at `path`; "打开文件夹" runs `openFolder`.
    virtual void showOrderDownloadCompleted(const QString &path, std::function<void()> openFolder) = 0;
};
