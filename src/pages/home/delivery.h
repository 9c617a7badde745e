#pragma once

#include "core/download/download_job.h"
#include "pages/home/installer_download.h"
#include "pages/home/order_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DownloadLocation;
class HomeView;

struct DeliveryTiming
{
    std::chrono::milliseconds downloadingTipDelay{1000};
    DownloadTiming download;
};

// The installer of one paid order: where it goes, its download, and the dialogs about it ("正在下载中..."
// at most once, a second into a download). Made when the pay-success view opens and deleted when the
// page returns to its start, so nothing of one purchase (its path, its figures, its download) can leak
// into the next.
class Delivery : public QObject
{
    Q_OBJECT
public:
    enum class Button { Pause, Resume, Completed, Start };
    Q_ENUM(Button)

    Delivery(OrderDetails order, HomeView &view, DownloadLocation &location, DeliveryTiming timing,
             QObject *parent = nullptr);
    ~Delivery() override;

    // Straight after payment: fix the target and fetch the installer, unless it is already on disk.
    QCoro::Task<> begin();

    void pressDownloadButton();
    // "更改": a folder picker that opens in the current folder (the user's Downloads folder when there
    // is none or it is gone); refused while a download runs.
    QCoro::Task<std::optional<QString>> selectDownloadPath();
    void pause();
    void resume();
    void openDownloadFolder();
    void openTutorial();

    const OrderDetails &order() const { return _order; }
    const QString &downloadPath() const { return _downloadPath; }
    Button downloadButton() const;
    // Started and not ended: running, waiting to retry, or paused.
    bool isDownloading() const;
    bool isPaused() const;
    bool canChangeFolder() const { return !isDownloading(); }
    // While the engine waits to try again, which try is next (1 …); 0 otherwise.
    int retryAttempt() const { return _retryAttempt; }
    double downloadProgress() const { return _shown.progress; }
    qint64 downloadedBytes() const { return _shown.receivedBytes; }
    qint64 totalBytes() const { return _shown.totalBytes; }
    double downloadSpeed() const { return _shown.speed / 1048576.0; }   // MB/s

signals:
    void changed();

private:
    QCoro::Task<> _autoSetDownloadPath();
    QCoro::Task<QString> _getFileExtension(QString url);
    QCoro::Task<bool> _isFileDownloaded();
    QCoro::Task<> _startDownload();
    void _watch(DownloadJob &job);
    void _showDownloadErrorDialog(const QString &message);
    QString _folder() const;

    OrderDetails _order;
    HomeView &_view;
    DownloadLocation &_location;
    DeliveryTiming _timing;
    // The name, the "already downloaded" check and the job, by the rules "我的订单" follows too.
    InstallerDownload _installer;
    bool _closing = false;

    QString _downloadPath;
    bool _isAutoSettingPath = false;
    std::unique_ptr<DownloadJob> _job;
    DownloadProgress _shown;
    bool _completed = false;
    int _retryAttempt = 0;
    QTimer _tipTimer;
    bool _tipShown = false;
};
