#pragma once

#include "core/chat/download_probe.h"
#include "core/download/download_timing.h"
#include "core/net/request_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class ChatView;
class DownloadJob;
class Platform;

// Links tapped in the chat: a page goes to the browser, a file of up to 500 MB is saved by the window
// itself into a folder the user confirms (the Desktop unless changed), one at a time, with the figures
// the download strip shows. Deleting it (or dispose()) ends its look-ups and a running download, whose
// partial file is then removed.
class ChatDownloads : public QObject
{
    Q_OBJECT
public:
    static inline const QString kBusyText = QStringLiteral("有文件正在下载中，请等待完成或取消后重试");
    static inline const QString kTooLargeText = QStringLiteral("文件超过 500MB，将使用浏览器下载");
    static inline const QString kCannotOpenPrefix = QStringLiteral("无法打开链接：");
    static inline const QString kNotWebAddressText = QStringLiteral("不是网页地址");
    static inline const QString kSavedPrefix = QStringLiteral("文件已保存：");
    static inline const QString kFailedPrefix = QStringLiteral("下载失败：");
    static inline const QString kOpenFolderAction = QStringLiteral("打开目录");
    static inline const QString kCannotShowPrefix = QStringLiteral("无法打开目录：");

    ChatDownloads(ChatView &view, Platform &platform, DownloadProbeTiming probeTiming = {},
                  DownloadTiming downloadTiming = {}, QObject *parent = nullptr);
    ~ChatDownloads() override;

    // A link or a file card was tapped; `originalName` is the card's name (a text link has none).
    QCoro::Task<> handleLinkTap(QString url, QString originalName = QString());
    // The strip's close icon: the download stops and its partial file is deleted.
    void cancelDownload();
    void dispose();

    // The largest file the window saves itself: announced larger, it goes to the browser; of unknown size,
    // its download stops there. download_probe::kInWindowLimit unless a test lowers it.
    void setInWindowLimit(qint64 bytes) { _inWindowLimit = bytes; }

    bool isDownloading() const { return _isDownloading; }
    double downloadProgress() const { return _downloadProgress; }
    // The name the file is saved under, which may differ from the one confirmed ("name (1).ext").
    const QString &downloadFileName() const { return _downloadFileName; }
    qint64 downloadTotalBytes() const { return _downloadTotalBytes; }
    qint64 downloadedBytes() const { return _downloadedBytes; }
    // The strip's figures: "1.5MB / 3.0MB  50%", or "1.5MB  下载中..." while the size is unknown.
    QString statusText() const { return statusText(_downloadedBytes, _downloadTotalBytes, _downloadProgress); }
    static QString statusText(qint64 downloadedBytes, qint64 totalBytes, double progress);

signals:
    void changed();

private:
    void _startDownload(const QString &url, const QString &folder, const QString &fileName, qint64 fileSize);
    void _openInBrowser(const QUrl &url);
    void _showBar(const QString &text, bool red, std::chrono::milliseconds duration);
    void _onFinished(const QString &path);
    void _onFailed(const QString &message);
    void _stopJob();
    void _endDownload();

    ChatView &_view;
    Platform &_platform;
    DownloadProbeTiming _probeTiming;
    DownloadTiming _downloadTiming;
    qint64 _inWindowLimit = download_probe::kInWindowLimit;
    bool _closing = false;

    QPointer<DownloadJob> _job;
    QString _jobUrl;
    bool _isDownloading = false;
    double _downloadProgress = 0;
    QString _downloadFileName;
    qint64 _downloadTotalBytes = 0;
    qint64 _downloadedBytes = 0;
    // Last, so that it goes first: look-ups it aborts resume while everything they touch is still here.
    RequestScope _requests;
};
