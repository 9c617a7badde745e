#pragma once

#include "core/download/download_job.h"
#include "core/orders/order_record.h"
#include "pages/home/installer_download.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class HomeView;

// The installers of earlier orders, downloaded again from "我的订单". Each download address is one
// key with one state, one file and one DownloadJob, so two rows with the same address move together.
// The states last for the page's lifetime, across openings of the dialog; nothing of them is kept
// on disk. Deleting the object ends every download; their partial files stay for a later resume.
// The name, the "already downloaded" check and the job follow InstallerDownload, as after payment.
class OrderDownloads : public QObject
{
    Q_OBJECT
public:
    // What a row's download cell shows.
    enum class Look {
        Running,     // bar, sizes and speed, "暂停下载"
        Paused,      // the bar in grey, "继续下载"
        Completed,   // "下载完成", disabled
        Start,       // "立即下载"
    };
    Q_ENUM(Look)

    OrderDownloads(HomeView &view, DownloadTiming timing, QObject *parent = nullptr);
    ~OrderDownloads() override;

    Look look(const QString &key) const;
    // The last report (speed in bytes per second); all zero for a key never started.
    DownloadProgress figures(const QString &key) const;
    // While the key's download waits to try again (and until its next report), which try is next (1 …);
    // 0 otherwise. As Delivery counts them.
    int retryAttempt(const QString &key) const;
    // Where the key's installer goes: chosen at its first start and kept for every later one; "" before.
    QString downloadPath(const QString &key) const;
    // Started and not ended (running, waiting to retry or paused).
    bool isDownloading(const QString &key) const;
    bool isPaused(const QString &key) const;
    // Some download is running and not paused.
    bool hasRunning() const;
    void pauseAllRunning();

    // The digests the rows name, by download address (the latest named wins; a row naming none
    // forgets nothing): a key's file is checked against it when found on disk and by its job.
    void noteOrders(const QList<OrderRecord> &orders);

    // Where the folder picker opens; unset: wherever the system likes. The page gives its download folder.
    void setPickerStart(std::function<QString()> startFolder) { _pickerStart = std::move(startFolder); }

    // "立即下载": asks for a folder on the key's first start, then starts or continues its file; while
    // it downloads, pauses or resumes it.
    QCoro::Task<> downloadOrderFile(QString key);
    void pauseOrderDownload(const QString &key);
    void resumeOrderDownload(const QString &key);

signals:
    void changed();

private:
    struct Entry
    {
        QString path;
        std::unique_ptr<DownloadJob> job;
        DownloadProgress shown;
        int retryAttempt = 0;
        bool choosingPath = false;
        bool checkingDisk = false;
        // The installer was found complete on disk, so no job was needed.
        bool foundOnDisk = false;
    };

    const Entry *_find(const QString &key) const;
    QCoro::Task<std::optional<QString>> _selectOrderDownloadPath();
    void _startOrderDownload(const QString &key, Entry &entry);
    void _completeFromDisk(const QString &key, Entry &entry);
    void _watch(DownloadJob &job, Entry &entry);
    void _showOrderDownloadCompletedDialog(const QString &path);

    HomeView &_view;
    std::function<QString()> _pickerStart;
    DownloadTiming _timing;
    InstallerDownload _installer;
    bool _closing = false;
    QHash<QString, QString> _digests;
    // A node-based map: the jobs' handlers hold on to their entries.
    std::map<QString, Entry> _entries;
};
