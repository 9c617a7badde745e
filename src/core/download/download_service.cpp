/*
 * Downloads files over HTTP straight into their target path, resuming from whatever is already on
 * disk and retrying after failures. startDownload registers a shared task state and enters
 * runTask, which repeats executeDownload until it succeeds, goes stale or runs out of waits. Each
 * attempt asks for the size by HEAD, then streams a ranged GET into the file and checks its
 * length. Pausing and resuming raise the state's generation, and a suspended run compares its own
 * number after waking and leaves quietly when it no longer matches. Callbacks can re-enter the
 * service, so the state is checked again after progress reports.
 */
#include "core/download/download_service.h"

#include "core/download/connect_deadline.h"
#include "core/download/download_task_state.h"
#include "core/download/remote_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace {

using std::chrono::milliseconds;

// Small pieces keep every write short and a run's memory flat whatever the size of the file.
constexpr qint64 kReadChunkSize = 64 * 1024;
// What Qt may hold of a body not read yet; beyond that the socket waits for us.
constexpr qint64 kReplyBufferSize = 1024 * 1024;

// Two decimals, no unit: 1572864 bytes read "1.50".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}

// Drops needless zeros: 1500 ms read "1.5" and 2000 ms read "2".
QString seconds(milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

// The total of a reply, from what it and the HEAD request before it said.
qint64 totalOf(const QNetworkReply &reply, qint64 start, qint64 expected)
{
    static const QRegularExpression totalPattern(QStringLiteral("/(\\d+)"));
    if (reply.hasRawHeader("Content-Range")) {
        const QRegularExpressionMatch match = totalPattern.match(QString::fromLatin1(reply.rawHeader("Content-Range")));
        bool ok = false;
        const qint64 total = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        return ok ? total : expected;
    }
    if (expected > 0)
        return expected;
    // Content-Length counts only the bytes of this reply, so the offset is added: resuming at 400
    // with 600 to come makes 1000. With no usable header the result is 0 or just the offset.
    if (!reply.hasRawHeader("Content-Length"))
        return 0;
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok ? start + length : start;
}

// The first byte a partial reply carries; -1 when its Content-Range does not say.
qint64 rangeStartOf(const QByteArray &contentRange)
{
    static const QRegularExpression startPattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-"));
    const QRegularExpressionMatch match = startPattern.match(QString::fromLatin1(contentRange));
    bool ok = false;
    const qint64 start = match.hasMatch() ? match.captured(1).toLongLong(&ok) : -1;
    return ok ? start : -1;
}

} // namespace

namespace {

// Finishes without suspending. It gives resumeDownload, which is a plain function and not a
// coroutine, a task to return when there is nothing to run.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

DownloadService &DownloadService::instance()
{
    // Made on first use on the thread that uses it, and never destroyed: at exit the event loop has
    // stopped, and tearing down a network manager after the application object is gone helps nobody.
    static DownloadService *const engine = new DownloadService;
    return *engine;
}

DownloadService::DownloadService(DownloadTiming timing, QObject *parent) : QObject(parent), _timing(std::move(timing))
{
}

DownloadService::~DownloadService()
{
    // Every suspended run is resumed once more; each finds itself stale and ends without a callback,
    // so no coroutine is left waiting on a service that is gone.
    _closing = true;
    // The HEAD of RemoteFile::probe is among the manager's replies; aborting it resumes its run at once.
    const QList<QNetworkReply *> replies = _network.findChildren<QNetworkReply *>();
    // The list is a snapshot taken beforehand, because aborting a reply can resume a run that
    // changes the manager's children while the loop is going.
    for (QNetworkReply *reply : replies)
        reply->abort();
    _wakeups->resumeAll();
}

// The parameters are taken by value because the coroutine outlives the call: references to the
// caller's strings could dangle after the first suspension.
QCoro::Task<> DownloadService::startDownload(QString url, QString savePath, QString fileName, QString taskId,
                                             std::function<void(DownloadProgress)> onProgress,
                                             std::function<void()> onComplete, std::function<void(QString)> onError)
{
    if (_closing)
        co_return;
    if (isRunning(taskId)) {
        // A second writer would interleave its bytes with the first one's in the same file.
        qDebug().noquote() << QStringLiteral("下载任务仍在进行，忽略重复的开始请求: ") + taskId;
        co_return;
    }
    // A path such as "a/b.zip" fails the last test, since its file name part is "b.zip". The empty
    // name, "." and ".." equal their own file name part and would get through it, so they are
    // tested by themselves.
    if (fileName.isEmpty() || fileName == QStringLiteral(".") || fileName == QStringLiteral("..")
        || QFileInfo(fileName).fileName() != fileName) {
        // The name may come from a server; it must not lead the file out of the chosen folder.
        const QString message = QStringLiteral("下载失败: 文件名无效: ") + fileName;
        qDebug().noquote() << message;
        if (onError)
            onError(message);
        co_return;
    }
    auto state = std::make_shared<DownloadTaskState>();
    state->meter = ProgressMeter(_timing.progressInterval, _timing.speedWindow);
    state->url = std::move(url);
    state->filePath = QDir(savePath).filePath(fileName);
    state->onProgress = std::move(onProgress);
    state->onComplete = std::move(onComplete);
    state->onError = std::move(onError);
    state->generation = 1;
    state->running = true;
    // Starting an id that is paused replaces its entry with a new state. Runs of the former state
    // then fail the pointer comparison in isCurrent, whatever their generation.
    _tasks.insert(taskId, state);
    co_await runTask(taskId, state, state->generation);
}

// The entry stays in the task table, so that resumeDownload finds the URL, path and callbacks
// again. The bytes on disk stay too.
void DownloadService::pauseDownload(const QString &taskId)
{
    const TaskState state = _tasks.value(taskId);
    if (!state)
        return;
    state->isPaused = true;
    state->running = false;
    // Raised before the abort, which can resume the run at once: that run must already see itself
    // as stale, or it would take the aborted reply for a network failure and schedule a retry.
    ++state->generation;
    if (state->activeReply)
        state->activeReply->abort();
    // Restarting with 0 ms lets the waiting run wake on the next turn of the event loop and end,
    // instead of sitting out its full wait.
    if (state->retryTimer)
        state->retryTimer->start(0);
}

// Not a coroutine itself: the new run's number is fixed here, and runTask copies the id, so the
// reference needs to last only for this call.
QCoro::Task<> DownloadService::resumeDownload(const QString &taskId)
{
    const TaskState state = _tasks.value(taskId);
    if (!state || _closing)
        return nothing();
    if (state->running) {
        qDebug().noquote() << QStringLiteral("下载任务仍在进行，无需继续: ") + taskId;
        return nothing();
    }
    state->isPaused = false;
    // Pausing raised the number as well: a task started as 1 is 2 once paused and 3 when resumed,
    // so a run still holding 1 can't mistake itself for the new one.
    state->running = true;
    // Whatever the paused run left waiting, a retry or a request still unwinding, is stale from here on.
    const quint64 generation = ++state->generation;
    if (state->activeReply)
        state->activeReply->abort();
    if (state->retryTimer)
        state->retryTimer->start(0);
    return runTask(taskId, state, generation);
}

bool DownloadService::hasTask(const QString &taskId) const
{
    return _tasks.contains(taskId);
}

bool DownloadService::isRunning(const QString &taskId) const
{
    const TaskState state = _tasks.value(taskId);
    return state && state->running;
}

// Makes one attempt more than there are waits: with three waits, attempts 0 to 2 are each followed
// by a pause and a failure of attempt 3 is final. Each attempt measures the file anew and so
// continues from what earlier ones wrote.
QCoro::Task<> DownloadService::runTask(QString taskId, TaskState state, quint64 generation)
{
    using Kind = RunOutcome::Kind;
    const int retries = int(_timing.retryWaits.size());
    for (int attempt = 0;; ++attempt) {
        state->meter.restart();
        const RunOutcome outcome = co_await executeDownload(taskId, state, generation);
        // Leaves the state untouched, running flag included, because by now it belongs to whoever
        // paused, resumed or replaced the task.
        if (outcome.kind == Kind::Stale)
            co_return;
        if (outcome.kind == Kind::Complete) {
            // Cleared before the callback, so that the callback may start the same id again;
            // startDownload would otherwise ignore it as a duplicate.
            state->running = false;
            const auto onComplete = state->onComplete;
            if (onComplete)
                onComplete();
            cleanup(taskId, state);
            co_return;
        }
        if (attempt < retries) {
            const int retry = attempt + 1;
            const milliseconds wait = _timing.retryWaits.at(attempt);
            const QString counter = QStringLiteral("秒后自动重试 (%1/%2): ").arg(retry).arg(retries);
            if (outcome.kind == Kind::OtherError) {
                qDebug().noquote() << QStringLiteral("下载出错，") + seconds(wait) + counter + outcome.message;
            } else {
                const QString message = outcome.message.isEmpty() ? QStringLiteral("null") : outcome.message;
                qDebug().noquote() << QStringLiteral("下载失败，") + seconds(wait) + counter + message;
            }
            QTimer timer;
            timer.setSingleShot(true);
            state->retryTimer = &timer;
            Wakeup wake(this, _wakeups);
            wake.on(&timer, &QTimer::timeout);
            timer.start(wait);
            co_await wake.signalled();
            // Waking does not prove that the wait is over: a pause or resume cuts it short, and so
            // does shutdown.
            if (!isCurrent(taskId, state, generation) || state->isPaused)
                co_return;
            continue;
        }
        state->running = false;
        const auto onError = state->onError;
        if (onError)
            onError(finalMessage(outcome));
        cleanup(taskId, state);
        co_return;
    }
}

// One attempt, from the size on disk to the final length check. Failures are returned and not
// reported, since runTask decides between a retry and the error callback; Stale means the caller
// must do nothing more.
QCoro::Task<DownloadService::RunOutcome> DownloadService::executeDownload(QString taskId, TaskState state,
                                                                          quint64 generation)
{
    using Kind = RunOutcome::Kind;
    RunOutcome stale;
    stale.kind = Kind::Stale;
    RunOutcome failure;

    const QString path = state->filePath;
    const QFileInfo existing(path);
    qint64 start = existing.exists() ? existing.size() : 0;

    const qint64 expected = co_await expectedSize(state->url);
    if (!isCurrent(taskId, state, generation))
        co_return stale;
    // With 1000 bytes expected and 1000 on disk, a range from byte 1000 would have nothing to
    // deliver, so no GET is sent. An unknown size is 0 and never ends the attempt here.
    if (expected > 0 && start >= expected)
        co_return RunOutcome();

    QNetworkRequest request{QUrl(state->url)};
    request.setRawHeader("Range", "bytes=" + QByteArray::number(start) + '-');
    // Offsets count bytes as stored; a body Qt decompresses on the fly would not match them.
    request.setRawHeader("Accept-Encoding", "identity");
    const QPointer<QNetworkReply> reply = _network.get(request);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    reply->setReadBufferSize(kReplyBufferSize);
    state->activeReply = reply;
    ConnectDeadline deadline(reply, _timing.connectTimeout);

    QFile file(path);
    bool answered = false;
    bool failed = false;
    qint64 total = 0;
    qint64 written = 0;
    while (true) {
        // Waits only when nothing is buffered and the reply is still open. A signal emitted
        // earlier does not come again, so waiting with data at hand or after the finish could
        // hang.
        if (reply && !reply->isFinished() && reply->bytesAvailable() == 0) {
            Wakeup wake(this, _wakeups);
            wake.on(reply.data(), &QNetworkReply::readyRead);
            wake.on(reply.data(), &QNetworkReply::finished);
            co_await wake.signalled();
        }
        // Checked before the reply is looked at, so that a request aborted by a pause counts as
        // stale and not as an error.
        if (!isCurrent(taskId, state, generation))
            co_return stale;
        if (!reply) {
            failure.kind = Kind::HttpError;
            failure.message = QStringLiteral("下载请求已被丢弃");
            failed = true;
            break;
        }
        // Status and headers are judged once, before the file is opened, so the body of an error
        // page never reaches the disk.
        if (!answered) {
            const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Leaves with failed still false, which hands the case to the error check after the
            // loop; there a connect timeout is told from other network errors.
            if (!statusAttribute.isValid() && reply->isFinished() && reply->error() != QNetworkReply::NoError)
                break;   // no answer at all
            const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 200;
            if (status < 200 || status > 299) {
                failure.kind = Kind::HttpError;
                failure.message = QStringLiteral("HTTP %1 %2")
                                      .arg(status)
                                      .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                                      .trimmed();
                failed = true;
                break;
            }
            QIODevice::OpenMode mode = QIODevice::Append;
            if (status == 200 && start > 0) {
                // The server ignored the range and sends the whole file, which replaces what is on disk.
                start = 0;
                mode = QIODevice::WriteOnly | QIODevice::Truncate;
            } else if (status == 206 && reply->hasRawHeader("Content-Range")) {
                const QByteArray contentRange = reply->rawHeader("Content-Range");
                // Appending a body that begins elsewhere would corrupt the file: if byte 500 was
                // asked for and "bytes 0-999/1000" came, the attempt fails before anything is
                // written.
                if (rangeStartOf(contentRange) != start) {
                    failure.kind = Kind::OtherError;
                    failure.message = QStringLiteral("Exception: 服务器返回的数据范围不符 (请求自第 %1 字节, 收到 %2)")
                                          .arg(start)
                                          .arg(QString::fromLatin1(contentRange));
                    failed = true;
                    break;
                }
            }
            // Has to follow the reset of the offset above, since totalOf may add it to
            // Content-Length: a full 1000-byte reply after 400 bytes on disk would otherwise count
            // as 1400.
            total = totalOf(*reply, start, expected);
            if (!file.open(mode)) {
                failure.kind = Kind::OtherError;
                failure.message = QStringLiteral("Exception: 无法写入文件 %1: %2").arg(path, file.errorString());
                failed = true;
                break;
            }
            answered = true;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadChunkSize);
            if (chunk.isEmpty())
                break;
            if (file.write(chunk) != chunk.size() || !file.flush()) {
                failure.kind = Kind::OtherError;
                failure.message = QStringLiteral("Exception: 写入文件失败 %1: %2").arg(path, file.errorString());
                failed = true;
                break;
            }
            written += chunk.size();
            reportProgress(*state, start + written, total);
            if (!isCurrent(taskId, state, generation))
                co_return stale;   // the callback paused the task
        }
        // Tested after the inner loop, so what a finished reply still had buffered is written
        // before the loop ends.
        if (failed || reply->isFinished())
            break;
    }
    if (file.isOpen())
        file.close();
    if (failed)
        co_return failure;
    // Bytes that arrived before the error stay in the file, and the next attempt asks for the
    // rest.
    if (reply->error() != QNetworkReply::NoError) {
        if (deadline.expired()) {
            failure.kind = Kind::ConnectTimeout;
            failure.message = deadline.message();
        } else {
            failure.kind = Kind::HttpError;
            failure.message = reply->errorString();
        }
        co_return failure;
    }

    co_await waitForFileRelease(path);
    if (!isCurrent(taskId, state, generation))
        co_return stale;
    // The length is read from disk after closing, not taken from the bytes counted. A reply that
    // ended without an error can still be short; with no total known, only an empty file is
    // refused.
    const qint64 length = QFileInfo(path).size();
    failure.kind = Kind::OtherError;
    if (total > 0 && length < total) {
        failure.message = QStringLiteral("Exception: 文件下载不完整 (已下载: ") + megabytes(length)
            + QStringLiteral(" MB / 预期: ") + megabytes(total) + QStringLiteral(" MB)");
        co_return failure;
    }
    if (length == 0) {
        failure.message = QStringLiteral("Exception: 下载的文件为空");
        co_return failure;
    }
    co_return RunOutcome();
}

// Returns 0 for an unknown size, which is why the callers test for more than 0 before relying on
// it.
QCoro::Task<qint64> DownloadService::expectedSize(QString url)
{
    // A HEAD that fails only leaves the size open.
    const RemoteFileFacts facts = co_await RemoteFile::probe(_network, QUrl(url), _timing.connectTimeout);
    const qint64 size = facts.size().value_or(0);
    co_return size > 0 ? size : 0;
}

// Tries to open the file for appending, at most the configured number of times with a wait after
// each failure. Running out of tries is only logged; the caller goes on to its length check either
// way.
QCoro::Task<> DownloadService::waitForFileRelease(QString path)
{
    const int tries = _timing.fileReleaseTries;
    for (int failures = 0; failures < tries;) {
        {
            // The inner scope closes the probe's own handle before the wait, so it does not hold
            // the file meanwhile.
            QFile probe(path);
            if (probe.open(QIODevice::Append))
                co_return;
        }
        ++failures;
        qDebug().noquote() << QStringLiteral("文件句柄尚未释放，等待中... (%1/%2)").arg(failures).arg(tries);
        co_await sleep(_timing.fileReleaseWait);
        if (_closing)
            co_return;
    }
    qDebug().noquote() << QStringLiteral("文件句柄等待超时，继续执行");
}

QCoro::Task<> DownloadService::sleep(milliseconds duration)
{
    return wakeAfter(this, _wakeups, duration);
}

// The meter decides whether a report is due; an empty result means this chunk passes without a
// callback. The position counts from the start of the file, including bytes of earlier runs.
void DownloadService::reportProgress(DownloadTaskState &state, qint64 position, qint64 total)
{
    const std::optional<DownloadProgress> report = state.meter.report(position, total, ProgressMeter::steadyNowMs());
    const auto onProgress = state.onProgress;
    if (report && onProgress)
        onProgress(*report);
}

// Needs all three: the service is not shutting down, no pause or resume has raised the number, and
// the id still maps to this very state and not to a later start's.
bool DownloadService::isCurrent(const QString &taskId, const TaskState &state, quint64 generation) const
{
    return !_closing && state->generation == generation && _tasks.value(taskId) == state;
}

void DownloadService::cleanup(const QString &taskId, const TaskState &state)
{
    // A callback may already have started the id afresh; that entry is not ours to remove.
    if (_tasks.value(taskId) == state)
        _tasks.remove(taskId);
}

// A connect timeout gets a fixed text, and its detailed message appears only in the retry log.
// HTTP and network errors also name the number of retries, which equals the number of configured
// waits.
QString DownloadService::finalMessage(const RunOutcome &outcome) const
{
    switch (outcome.kind) {
    case RunOutcome::Kind::ConnectTimeout:
        return QStringLiteral("连接超时，请检查网络后重试");
    case RunOutcome::Kind::HttpError:
        return QStringLiteral("下载失败: ")
            + (outcome.message.isEmpty() ? QStringLiteral("未知错误") : outcome.message)
            + QStringLiteral("（已重试%1次）").arg(_timing.retryWaits.size());
    default:
        return QStringLiteral("下载失败: ") + outcome.message;
    }
}
