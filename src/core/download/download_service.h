#pragma once

#include "core/download/coroutine_wakeup.h"
#include "core/download/download_progress.h"
#include "core/download/download_timing.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

struct DownloadTaskState;

// Fetches files over HTTP into folders on disk, resuming from whatever the target file already holds,
// retrying failed runs with growing waits, and reporting through the callbacks of each task. Tasks are
// known by their id; one id has at most one run at a time. Everything happens on the thread the service
// lives on, without blocking it. Destroying the service ends the runs under way without a callback.
class DownloadService : public QObject
{
    Q_OBJECT
public:
    static DownloadService &instance();   // the single shared engine of the program

    explicit DownloadService(DownloadTiming timing = {}, QObject *parent = nullptr);
    ~DownloadService() override;

    // savePath + "/" + fileName is the target. Completes when the run ends (complete, failed for good,
    // paused, or superseded), including retries and their waits. A task id whose run is still going is
    // refused: the call returns at once and changes nothing.
    QCoro::Task<> startDownload(QString url, QString savePath, QString fileName, QString taskId,
                                std::function<void(DownloadProgress)> onProgress,
                                std::function<void()> onComplete, std::function<void(QString)> onError);
    void pauseDownload(const QString &taskId);
    // Continues a paused task from the bytes on disk, with the retry count back at 0.
    QCoro::Task<> resumeDownload(const QString &taskId);
    bool hasTask(const QString &taskId) const;
    bool isRunning(const QString &taskId) const;   // a run (or its retry wait) is active

private:
    using TaskState = std::shared_ptr<DownloadTaskState>;

    struct RunOutcome
    {
        enum class Kind { Complete, Stale, ConnectTimeout, HttpError, OtherError };
        Kind kind = Kind::Complete;
        QString message;
    };

    QCoro::Task<> runTask(QString taskId, TaskState state, quint64 generation);
    QCoro::Task<RunOutcome> executeDownload(QString taskId, TaskState state, quint64 generation);
    QCoro::Task<qint64> expectedSize(QString url);
    QCoro::Task<> waitForFileRelease(QString path);
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    void reportProgress(DownloadTaskState &state, qint64 position, qint64 total);
    bool isCurrent(const QString &taskId, const TaskState &state, quint64 generation) const;
    void cleanup(const QString &taskId, const TaskState &state);
    QString finalMessage(const RunOutcome &outcome) const;

    DownloadTiming _timing;
    QNetworkAccessManager _network;
    QHash<QString, TaskState> _tasks;
    // Every coroutine suspended on this service, so that the destructor can let each one end.
    std::shared_ptr<WakeupRegistry> _wakeups = std::make_shared<WakeupRegistry>();
    bool _closing = false;
};
