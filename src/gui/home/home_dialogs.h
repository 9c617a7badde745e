#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ModalOverlay;
class QWidget;

// The main window's modal dialogs, over the page they belong to. Each returns at once (the dialog, for
// whoever keeps track of what is on screen); buttons run the actions they are given.
namespace home_dialogs {

// "网络错误" with the message; "重试" runs `retry`, "关闭" or a tap beside the dialog just closes it.
void showNetworkErrorDialog(QWidget *page, const QString &message, std::function<void()> retry);
ModalOverlay *showDownloadingTip(QWidget *page);
ModalOverlay *showDownloadCompleted(QWidget *page, std::function<void()> openFolder);
ModalOverlay *showDownloadError(QWidget *page, const QString &message, std::function<void()> redownload);
ModalOverlay *showFileAlreadyDownloaded(QWidget *page, std::function<void()> openFolder);
// "文件未下完": true for "是", false for "否" or when the dialog is closed otherwise. `shown` is handed the
// dialog as it opens.
QCoro::Task<bool> confirmLeaveDownload(QWidget *page, std::function<void(ModalOverlay *)> shown = {});
// "文件未下完" on closing "我的订单": true for "确认关闭", false for "继续下载".
QCoro::Task<bool> confirmCloseOrderDialog(QWidget *page);
// "下载完成" with the path an order's installer was saved at; "打开文件夹" runs `openFolder`.
void showOrderDownloadCompleted(QWidget *page, const QString &path, std::function<void()> openFolder);

} // namespace home_dialogs
