// A large file over several connections at once: the ranges still to come, the workers that fetch
// them into the one .part, and the sidecar that keeps every range's offset for the next run. Plus the
// host's connection budget, which the single stream takes from too.

#include "core/download/download_job.h"
#include "core/log.h"

#include "core/download/download_headers.h"
#include "core/download/partial_file.h"
#include "core/download/remote_file.h"
#include "core/download/reply_deadline.h"
#include "core/download/transfer_rules.h"
#include "core/web_url.h"
#include "platform/file_commit.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An idle connection takes half of the largest range still coming only while that half is worth a
// request of its own; the last stretch then never hangs on one slow connection.
constexpr qint64 kMinimumTakeOver = 512 * 1024;
// How often the sidecar catches up with the bytes: after a crash at most this much comes again. On a
// fast line the bytes decide, so that the disk keeps up and the flush at the end finds little to write.
constexpr auto kSaveInterval = 1000ms;
constexpr qint64 kSaveEvery = 32 * 1024 * 1024;

// Whether a flush on a pool thread may still write the sidecar's claims. The run closes it, under the
// lock, before it saves on its own thread or lets the files go, so a late claim never follows a newer one.
struct ClaimGate
{
    QMutex mutex;
    bool open = true;
};

// The sidecar claims no byte the disk does not hold yet; it keeps its last claim meanwhile.
void claimSegments(const PartSidecar &plan, const QString &part, const QString &sidecarFile,
                   const file_commit::Result &flushed)
{
    if (!flushed.ok()) {
        qCDebug(lcDownload).noquote() << QStringLiteral("无法写入磁盘 %1: %2").arg(part, flushed.error);
        return;
    }
    if (QString error; !plan.write(sidecarFile, &error))
        qCDebug(lcDownload).noquote() << QStringLiteral("无法写入文件 %1: %2").arg(sidecarFile, error);
}

} // namespace

// One segmented transfer, shared by its workers, which may outlive the job's interest in it.
struct SegmentRun
{
    PartSidecar plan;         // the sidecar as kept, its segments the ranges still coming
    QList<bool> busy;         // per segment: a worker fetches it
    QString part;
    QString sidecarFile;
    QString host;
    QFile file;               // the .part, shared: each write seeks to its own offset
    bool hashing = false;     // a digest will be checked, so the prefix is folded in as it grows
    // The workers' waits; a run that ends wakes them without touching the job's other waits.
    std::shared_ptr<WakeupRegistry> wakeups = std::make_shared<WakeupRegistry>();
    QList<QPointer<QNetworkReply>> replies;
    QElapsedTimer sinceSave;
    qint64 remainingAtSave = 0;
    std::shared_ptr<ClaimGate> claims = std::make_shared<ClaimGate>();
    // The workers after the first wait until this goes: once the first connection was judged, or the
    // run ended. `spread` then says whether they take part.
    std::unique_ptr<QObject> undecided = std::make_unique<QObject>();
    bool spread = false;
    QElapsedTimer sinceFirstByte;
    qint64 remainingAtFirstByte = 0;
    QByteArray sha256;        // announced by an answer
    std::optional<DownloadFailure> failure;
    bool oneStream = false;   // the server would not serve ranges of this file
    bool ended = false;

    qint64 remaining() const
    {
        qint64 left = 0;
        for (const PartSidecar::Segment &segment : plan.segments)
            left += segment.end - segment.at;
        return left;
    }

    // The range for a worker with a connection: one nobody fetches, else the second half of the
    // largest one still coming, which its worker then stops short of. -1 when nothing is worth it
    // (or, with `share`, when others wait for the host and nothing is left untaken).
    qsizetype pick(bool share)
    {
        for (qsizetype i = 0; i < plan.segments.size(); ++i) {
            if (!busy.at(i) && plan.segments.at(i).at < plan.segments.at(i).end) {
                busy[i] = true;
                return i;
            }
        }
        if (share)
            return -1;
        qsizetype largest = -1;
        qint64 most = 2 * kMinimumTakeOver - 1;
        for (qsizetype i = 0; i < plan.segments.size(); ++i) {
            const qint64 left = plan.segments.at(i).end - plan.segments.at(i).at;
            if (left > most) {
                largest = i;
                most = left;
            }
        }
        if (largest < 0)
            return -1;
        // Shrunk before the append, which may move the list's storage.
        const PartSidecar::Segment whole = plan.segments.at(largest);
        const qint64 middle = whole.at + (whole.end - whole.at) / 2;
        plan.segments[largest].end = middle;
        plan.segments.append({middle, whole.end});
        busy.append(true);
        return plan.segments.size() - 1;
    }

    // The first connection's speed from its first byte on; decided once it has run for a while.
    void judge(qint64 left, const DownloadTiming &timing)
    {
        if (!sinceFirstByte.isValid()) {
            sinceFirstByte.start();
            remainingAtFirstByte = left;
            return;
        }
        const qint64 elapsedMs = sinceFirstByte.elapsed();
        if (elapsedMs < timing.judgeAfter.count())
            return;
        decide((remainingAtFirstByte - left) * 1000 / std::max<qint64>(elapsedMs, 1) < timing.fastConnection);
    }

    void decide(bool more)
    {
        spread = more;
        undecided.reset();
    }

    // No save begun on a pool thread claims anything from now on.
    void stop()
    {
        ended = true;
        undecided.reset();
        const QMutexLocker lock(&claims->mutex);
        claims->open = false;
    }

    // Ends every worker: those waiting are woken from the event loop, never inside the caller.
    void end(QObject *context)
    {
        stop();
        for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
            if (reply && !reply->isFinished())
                reply->abort();
        }
        QMetaObject::invokeMethod(context, [waits = wakeups] { waits->resumeAll(); }, Qt::QueuedConnection);
    }
};

QCoro::Task<bool> DownloadJob::_takeConnection(QString host, std::shared_ptr<WakeupRegistry> wakeups,
                                               std::function<bool()> goOn)
{
    HostConnections &budget = HostConnections::downloads();
    for (;;) {
        // Armed before asking, so that a connection given back in between still wakes us.
        Wakeup wake(this, wakeups);
        wake.on(&budget, &HostConnections::freed);
        if (budget.tryTake(host))
            co_return true;
        budget.noteWaiting(host, 1);
        const auto waited = qScopeGuard([&budget, &host] { budget.noteWaiting(host, -1); });
        co_await wake.signalled();
        if (!goOn())
            co_return false;
    }
}

QCoro::Task<DownloadJob::Transfer> DownloadJob::_transferSegments(quint64 generation, PartSidecar plan,
                                                                  const RemoteFileFacts &facts)
{
    QPointer self(this);
    Transfer result;
    const qint64 total = plan.size;
    const QString part = partial_file::partPath(_targetPath);
    if (_sizeLimit > 0 && total > _sizeLimit) {
        _forgetHash();
        partial_file::discard(_targetPath, _url);
        co_return result.fail(DownloadFailure::tooLarge(
            _sizeLimit, QStringLiteral("文件超过上限 %1 (上限 %2 字节, 至少 %3 字节)").arg(part).arg(_sizeLimit).arg(total)));
    }

    auto run = std::make_shared<SegmentRun>();
    run->plan = std::move(plan);
    run->busy = QList<bool>(run->plan.segments.size(), false);
    run->part = part;
    run->file.setFileName(part);
    run->sidecarFile = partial_file::sidecarPath(_targetPath);
    run->host = HostConnections::hostOf(QUrl(_url));
    run->hashing = !_wantedSha256(facts.sha256).isEmpty();
    const qint64 left = run->remaining();
    if (std::optional<DownloadFailure> full = transfer_rules::lacksRoom(_folder, part, left, left == total))
        co_return result.fail(std::move(*full));
    if (!run->file.open(QIODevice::ReadWrite)) {
        co_return result.fail(DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                 QStringLiteral("无法写入文件 %1: %2").arg(part, run->file.errorString())));
    }
    // The plan is the sidecar before the first byte, so that every byte written belongs to a range it names.
    if (QString error; !run->plan.write(run->sidecarFile, &error)) {
        co_return result.fail(DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                 QStringLiteral("无法写入文件 %1: %2").arg(run->sidecarFile, error)));
    }
    run->sinceSave.start();
    run->remainingAtSave = left;
    _segmentRun = run;
    _meter.restart();

    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < kSegments; ++i)
        workers.push_back(_segmentWorker(generation, run, i == 0));
    co_await workers.front();
    // The first worker ended before it was judged: the others finish whatever it left behind (it gave its
    // connection to another download of the host).
    if (run->undecided)
        run->decide(run->remaining() > 0);
    for (QCoro::Task<> &worker : workers)
        co_await worker;
    if (!_isCurrent(self, generation))
        co_return Transfer::stale();
    _segmentRun.reset();
    run->stop();
    if (run->oneStream) {
        result.oneStream = true;
        co_return result;
    }
    // What came stays claimed, for the next run (or for the checks when it is all there). Stopped while
    // the disk catches up, the run keeps the sidecar's last claim, which the disk holds.
    const std::optional<file_commit::Result> flushed = co_await _flushPart(generation, part);
    if (!_isCurrent(self, generation) || !flushed)
        co_return Transfer::stale();
    claimSegments(run->plan, run->part, run->sidecarFile, *flushed);
    run->file.close();
    if (run->failure)
        co_return result.fail(*run->failure);
    if (run->remaining() > 0) {
        // Every worker gave up its connection to other downloads of the host before the end.
        co_return result.fail(DownloadFailure::network(QNetworkReply::OperationCanceledError,
                                                    QStringLiteral("分段下载未完成"), true));
    }
    result.total = total;
    result.sha256 = run->sha256;
    result.outcome.end = Outcome::End::Completed;
    co_return result;
}

QCoro::Task<> DownloadJob::_segmentWorker(quint64 generation, std::shared_ptr<SegmentRun> run, bool first)
{
    QPointer self(this);
    if (!first) {
        if (run->undecided) {
            Wakeup wake(this, run->wakeups);
            wake.on(run->undecided.get(), &QObject::destroyed);
            co_await wake.signalled();
        }
        if (!_isCurrent(self, generation) || !run->spread)
            co_return;
    }
    // A worker still waiting for a connection when the others have brought everything has nothing to do.
    std::function<bool()> goOn = [self, generation, run] {
        return _isCurrent(self, generation) && !run->ended && run->remaining() > 0;
    };
    HostConnections &budget = HostConnections::downloads();
    const int retries = int(_timing.retryWaits.size());
    int failures = 0;
    bool fetched = false;
    while (goOn()) {
        const bool taken = co_await _takeConnection(run->host, run->wakeups, goOn);
        if (!goOn() || !taken) {
            if (taken)
                budget.give(run->host);
            co_return;
        }
        HostConnection connection(run->host);
        // Having fetched a range, a worker leaves its connection to a download that waits for one rather
        // than split its own job's work further; the other workers finish what is left.
        const qsizetype index = run->pick(fetched && budget.waiting(run->host) > 0);
        if (index < 0)
            co_return;
        const std::optional<DownloadFailure> failure = co_await _fetchSegment(generation, run, index);
        if (!_isCurrent(self, generation))
            co_return;
        run->busy[index] = false;
        connection.reset();
        fetched = true;
        if (run->ended)
            co_return;
        if (!failure)
            continue;
        if (!failure->retryable || failures >= retries) {
            run->failure = *failure;
            run->end(this);
            co_return;
        }
        // Only this range waits; the others go on, and an idle worker may take this one up meanwhile.
        const std::chrono::milliseconds wait = _timing.retryWaits.at(failures++);
        qCDebug(lcDownload).noquote() << web_url::withoutQuery(
            QStringLiteral("分段 ") + failure->retryLine(wait, failures, retries), _url);
        co_await wakeAfter(this, run->wakeups, wait);
    }
}

QCoro::Task<std::optional<DownloadFailure>> DownloadJob::_fetchSegment(quint64 generation,
                                                                       std::shared_ptr<SegmentRun> run, qsizetype index)
{
    QPointer self(this);
    const auto going = [&] { return _isCurrent(self, generation) && !run->ended; };
    const auto refused = [&](const QString &why) {
        qCDebug(lcDownload).noquote() << why + run->part;
        run->oneStream = true;
        run->end(this);
        return std::nullopt;
    };
    const qint64 total = run->plan.size;
    const PartSidecar::Segment segment = run->plan.segments.at(index);

    QNetworkRequest request{QUrl(_url)};
    request.setRawHeader("Range",
                         "bytes=" + QByteArray::number(segment.at) + '-' + QByteArray::number(segment.end - 1));
    request.setRawHeader("If-Range", run->plan.validator());
    request.setRawHeader("Accept-Encoding", "identity");
    const QPointer<QNetworkReply> reply = _requests.get(request);
    run->replies.append(reply);
    const auto release = qScopeGuard([reply, run] {
        run->replies.removeAll(reply);
        if (reply)
            reply->deleteLater();
    });
    reply->setReadBufferSize(transfer_rules::kReplyBufferSize);
    ReplyDeadline deadline(reply, ReplyDeadline::Watch::Headers, _timing.connectTimeout);

    while (reply && !reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        Wakeup wake(this, run->wakeups);
        transfer_rules::wakeOnReply(wake, reply, true);
        co_await wake.signalled();
        if (!going())
            co_return std::nullopt;
    }
    if (!reply)
        co_return DownloadFailure::network(QNetworkReply::OperationCanceledError, QStringLiteral("下载请求已被丢弃"), false);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (deadline.expired())
            co_return DownloadFailure::connectTimeout(deadline.message());
        co_return DownloadFailure::network(reply->error(), reply->errorString(), false);
    }
    const int status = statusAttribute.toInt();
    const QByteArray contentRange = reply->rawHeader("Content-Range");
    const std::optional<download_headers::ContentRange> range = download_headers::parseContentRange(contentRange);
    // A 200 is the whole file: the server ignores ranges, or If-Range found the file changed. A 416 for a
    // range inside the file says it is shorter now. Either way the segments so far are of no use.
    if (status == 200 || status == 416)
        co_return refused(QStringLiteral("服务器未按范围返回数据 (HTTP %1)，改为单线程从头下载: ").arg(status));
    if (status < 200 || status > 299)
        co_return DownloadFailure::http(status,
                                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (!range)
        co_return refused(QStringLiteral("服务器返回的分段没有数据范围，改为单线程从头下载: "));
    if (transfer_rules::changedSince(run->plan, *reply, range->total))
        co_return refused(QStringLiteral("服务器上的文件已更改，改为单线程从头下载: "));
    if (range->first != segment.at) {
        const QString shifted = QStringLiteral("服务器返回的数据范围不符");
        co_return DownloadFailure::file(shifted, shifted
                                                     + QStringLiteral(" (请求自第 %1 字节, 收到 %2)")
                                                           .arg(segment.at)
                                                           .arg(QString::fromLatin1(contentRange)));
    }
    if (run->sha256.isEmpty())
        run->sha256 = download_headers::announcedSha256(reply->rawHeader("Repr-Digest"), reply->rawHeader("Digest"));
    const ReplyDeadline silence(reply, ReplyDeadline::Watch::Silence, _timing.stallTimeout);

    QByteArray buffer;
    for (;;) {
        // The range's end may move closer while we wait: an idle worker took over its second half.
        while (reply && reply->bytesAvailable() > 0
               && run->plan.segments.at(index).at < run->plan.segments.at(index).end) {
            PartSidecar::Segment &live = run->plan.segments[index];
            const QByteArrayView chunk =
                transfer_rules::readInto(*reply, buffer, std::min(transfer_rules::kReplyBufferSize, live.end - live.at));
            if (chunk.isEmpty())
                break;
            if (!run->file.seek(live.at) || run->file.write(chunk.data(), chunk.size()) != chunk.size()
                || !run->file.flush()) {
                const QString detail = QStringLiteral("写入文件失败 %1: %2").arg(run->part, run->file.errorString());
                reply->abort();
                if (transfer_rules::outOfSpace(run->file, _folder, chunk.size()))
                    co_return DownloadFailure::diskFull(detail);
                co_return DownloadFailure::file(QStringLiteral("无法写入文件"), detail);
            }
            // The bytes that continue the hashed prefix are folded in now; the rest is read back at the end.
            if (run->hashing && live.at == _hashed) {
                _hash.addData(chunk);
                _hashed += chunk.size();
            }
            live.at += chunk.size();
            const qint64 left = run->remaining();
            if (run->undecided)
                run->judge(left, _timing);
            if (run->sinceSave.hasExpired(kSaveInterval.count()) || run->remainingAtSave - left >= kSaveEvery)
                _saveSegmentsInBackground(*run);
            _report(total - left, total);
            if (!going())
                co_return std::nullopt;   // a receiver paused or ended the job
        }
        if (run->plan.segments.at(index).at >= run->plan.segments.at(index).end) {
            if (reply && !reply->isFinished())
                reply->abort();
            co_return std::nullopt;
        }
        if (!reply || reply->isFinished())
            break;
        Wakeup wake(this, run->wakeups);
        transfer_rules::wakeOnReply(wake, reply, false);
        co_await wake.signalled();
        if (!going())
            co_return std::nullopt;
    }
    if (!reply)
        co_return DownloadFailure::network(QNetworkReply::OperationCanceledError, QStringLiteral("下载请求已被丢弃"), true);
    if (reply->error() != QNetworkReply::NoError) {
        if (silence.expired())
            co_return DownloadFailure::stalled(silence.message());
        co_return DownloadFailure::network(reply->error(), reply->errorString(), true);
    }
    // A clean end short of the range: the rest comes with the next request.
    co_return DownloadFailure::network(QNetworkReply::RemoteHostClosedError, QStringLiteral("分段数据不完整"), true);
}

void DownloadJob::_saveSegmentsInBackground(SegmentRun &run)
{
    // The ranges as they stand now: every byte they claim was written before the flush begins.
    const auto claim = [claims = run.claims, plan = run.plan, part = run.part,
                        sidecarFile = run.sidecarFile](const file_commit::Result &flushed) {
        const QMutexLocker lock(&claims->mutex);
        if (claims->open)
            claimSegments(plan, part, sidecarFile, flushed);
    };
    if (_flush.start(run.part, claim)) {
        run.sinceSave.restart();
        run.remainingAtSave = run.remaining();
    }
}

void DownloadJob::_stopSegments()
{
    const std::shared_ptr<SegmentRun> run = std::exchange(_segmentRun, {});
    if (!run->ended) {
        // Paused, cancelled or destroyed: what reached the .part is claimed for the next run, at once,
        // since the job may be gone before a flush on another thread ends.
        run->stop();
        run->file.close();
        claimSegments(run->plan, run->part, run->sidecarFile, file_commit::flushToDisk(run->part));
    }
    run->wakeups->resumeAll();
}
