#pragma once

#include "core/download/download_progress.h"
#include "core/download/progress_meter.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QTimer;

// One registered download task. It lives from startDownload until the task completes or fails for
// good, and survives a pause.
struct DownloadTaskState
{
    // The cancellation handle: the ranged GET under way. Pausing aborts it.
    QPointer<QNetworkReply> activeReply;
    // The retry wait under way. Pausing or resuming cuts it short, so the run it belongs to ends at once.
    QPointer<QTimer> retryTimer;
    bool isPaused = false;
    // Only the run started under the current generation may touch the file or call back; pausing and
    // resuming move it on, which leaves every earlier run, or its waiting retry, with nothing to do.
    quint64 generation = 0;
    bool running = false;

    QString url;
    QString filePath;
    std::function<void(DownloadProgress)> onProgress;
    std::function<void()> onComplete;
    std::function<void(QString)> onError;

    ProgressMeter meter;
};
