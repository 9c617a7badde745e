#pragma once

#include "core/async/wakeup.h"
#include "core/download/background_flush.h"
#include "core/download/download_failure.h"
#include "core/download/download_progress.h"
#include "core/download/download_timing.h"
#include "core/download/host_connections.h"
#include "core/download/progress_meter.h"
#include "core/net/request_scope.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

struct PartSidecar;
struct RemoteFileFacts;
struct SegmentRun;

// One file fetched over HTTP into a folder. The bytes collect in "NAME.part" beside a sidecar
// ("NAME.part.json") that makes them this download's own; the final name appears only when the
// complete, checked file is renamed to it. A file the job does not own is never written, truncated,
// renamed or deleted: the job takes "NAME (1).ext", "NAME (2).ext" … instead. Runs resume with
// If-Range, failed runs are retried with growing waits (a missing file, a bad address or a missing
// folder fails at once), and everything happens on the thread the job lives on without blocking it.
// A file of the expected size already at a name is the download only when a known digest agrees (or
// when none is known); "NAME.part.lock" keeps a second running program off the .part.
// A large file from a server that serves ranges under a strong validator comes in up to four segments
// at once, each its own ranged GET into the one .part; the sidecar keeps every segment's offset. Every
// GET holds one of the few connections per host that all downloads of the program share.
// A job that fails for good before its first byte leaves nothing behind. Destroying the job ends its
// requests and timers without a signal; the partial data stays for the next job with the same address.
class DownloadJob : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Idle,             // made, not started
        Running,          // asking, fetching or checking
        WaitingToRetry,   // a run failed; the next starts after its wait
        Paused,
        Completed,        // finished() was emitted
        Failed,           // failed() was emitted; start() tries again
        Cancelled,        // stopped for good
    };
    Q_ENUM(State)

    // Why a name the download could have used was passed over.
    enum class PassedOver {
        DigestDiffers,   // a file of the expected size whose SHA-256 is not the expected one
        HeldElsewhere,   // another running program downloads into its .part
    };
    Q_ENUM(PassedOver)

    // folder + "/" + fileName is the wanted target; another name may have to be used (targetChanged).
    DownloadJob(QString url, QString folder, QString fileName, DownloadTiming timing = {}, QObject *parent = nullptr);
    ~DownloadJob() override;

    // The SHA-256 the order names, as 64 hex digits; it beats a digest the server announces. Anything
    // else is ignored (and logged). Without one, the reply's Repr-Digest or Digest is checked when sent.
    void setExpectedSha256(const QByteArray &hex);
    // The most bytes the file may have (0: no limit). A file announced larger, or one of unknown size that
    // grows past it, ends the download at once ("文件超过 …，已停止下载") and its partial data is removed,
    // since no later run could finish it.
    void setSizeLimit(qint64 bytes) { _sizeLimit = std::max<qint64>(bytes, 0); }

    void start();    // Idle or Failed -> Running; otherwise nothing happens
    void pause();    // Running or WaitingToRetry -> Paused; the request ends and nothing is reported
    void resume();   // Paused -> Running, with the retry count back at 0
    void cancel();   // any state but Completed -> Cancelled; the partial data stays

    State state() const { return _state; }
    const QString &url() const { return _url; }
    // The final path in use: the wanted one until another name had to be chosen.
    QString targetPath() const { return _targetPath; }
    // The last report emitted; once finished, the whole file.
    DownloadProgress lastProgress() const { return _lastProgress; }

signals:
    void stateChanged(DownloadJob::State state);
    void progress(DownloadProgress report);   // at most every DownloadTiming::progressInterval
    // About to wait before retry `attempt` of `attempts`; `reason` is Chinese, for the user.
    void retrying(int attempt, int attempts, QString reason);
    void targetChanged(QString path);
    // Emitted for each name passed over before targetChanged names the one used; the file stays untouched.
    void namePassedOver(QString path, DownloadJob::PassedOver why);
    void finished(QString path);    // the complete file at its final name
    void failed(QString message);   // for good (until start() again); Chinese, for the user

private:
    // A file this large is worth several connections; below it the extra requests cost more than they save.
    static constexpr qint64 kSegmentedMinimum = 16 * 1024 * 1024;
    static constexpr int kSegments = 4;

    // How one run ended.
    struct Outcome
    {
        enum class End { Completed, Stale, Failed };
        End end = End::Failed;
        DownloadFailure failure;
    };
    // What one run's requests brought.
    struct Transfer
    {
        Outcome outcome;
        qint64 total = 0;   // the whole file's size as the answers gave it; 0: unknown
        QByteArray sha256;  // announced by the answer; empty when none
        // The server would not serve this file in ranges (it sent the whole file, or another file):
        // the run goes on in one stream from byte 0.
        bool oneStream = false;

        static Transfer stale()
        {
            Transfer transfer;
            transfer.outcome.end = Outcome::End::Stale;
            return transfer;
        }
        Transfer &fail(DownloadFailure failure)
        {
            outcome = Outcome{Outcome::End::Failed, std::move(failure)};
            return *this;
        }
    };

    void _launch();
    void _stop();
    void _setState(State state);
    void _setTarget(const QString &path);
    void _report(qint64 position, qint64 total);
    void _forgetHash();
    void _discardIfEmpty();
    // Empties the .part for a fresh start, the sidecar disowning its bytes first; the failure otherwise.
    std::optional<DownloadFailure> _emptyPart(qint64 size);
    QByteArray _wantedSha256(const QByteArray &announced) const;
    static bool _isCurrent(const QPointer<DownloadJob> &self, quint64 generation);

    QCoro::Task<> _run(quint64 generation);
    QCoro::Task<Outcome> _attempt(quint64 generation);
    QCoro::Task<Outcome> _finish(quint64 generation, const Transfer &transfer, const RemoteFileFacts &facts);
    QCoro::Task<Transfer> _transfer(quint64 generation, qint64 start, QByteArray ifRange, PartSidecar sidecar,
                                    const RemoteFileFacts &facts);
    QCoro::Task<Transfer> _transferSegments(quint64 generation, PartSidecar plan, const RemoteFileFacts &facts);
    // The first worker starts at once; the others wait to learn whether its connection is slow enough
    // for more to help.
    QCoro::Task<> _segmentWorker(quint64 generation, std::shared_ptr<SegmentRun> run, bool first);
    QCoro::Task<std::optional<DownloadFailure>> _fetchSegment(quint64 generation, std::shared_ptr<SegmentRun> run,
                                                              qsizetype index);
    // One of the host's download connections (HostConnections): true once taken, to be held by a
    // HostConnection; false when `goOn` says the caller stopped while waiting for one.
    QCoro::Task<bool> _takeConnection(QString host, std::shared_ptr<WakeupRegistry> wakeups, std::function<bool()> goOn);
    // The sidecar catches up with the ranges once a pool thread flushed the bytes written so far, the
    // download going on meanwhile.
    void _saveSegmentsInBackground(SegmentRun &run);
    void _stopSegments();
    QCoro::Task<bool> _hashUpTo(quint64 generation, QString path, qint64 end);
    // The .part's bytes on the disk, written by a pool thread; nullopt when the run went stale meanwhile.
    QCoro::Task<std::optional<file_commit::Result>> _flushPart(quint64 generation, QString part);
    // The SHA-256 of a whole file read a slice per event-loop turn; nullopt when unreadable or stale.
    QCoro::Task<> _waitForFileRelease(quint64 generation, QString path);

    QString _url;
    QString _folder;
    QString _fileName;
    DownloadTiming _timing;
    RequestScope _requests;
    std::shared_ptr<WakeupRegistry> _wakeups = std::make_shared<WakeupRegistry>();

    State _state = State::Idle;
    // Only the run started under the current generation may touch the files or signal; pausing,
    // resuming, cancelling and destruction move it on.
    quint64 _generation = 0;
    bool _closing = false;

    QByteArray _expectedSha256;   // raw 32 bytes from the order; empty when none
    qint64 _sizeLimit = 0;
    QString _targetPath;
    int _candidate = -1;          // the candidate name in use; -1 until one is chosen
    DownloadProgress _lastProgress;
    ProgressMeter _meter;
    // The leading `_hashed` bytes of the .part, folded in while they were written or read back.
    QCryptographicHash _hash{QCryptographicHash::Sha256};
    qint64 _hashed = 0;
    // The segments of the running transfer, saved to the sidecar when the job stops; null between runs.
    std::shared_ptr<SegmentRun> _segmentRun;
    // The server would not serve this file in ranges: the job's later runs fetch it in one stream.
    bool _oneStream = false;
    // Flushes the .part along the way and before the rename; one at a time.
    BackgroundFlush _flush;
};
