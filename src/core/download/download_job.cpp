#include "core/download/download_job.h"
#include "core/log.h"

#include "core/download/file_digest.h"
#include "core/download/partial_file.h"
#include "core/download/remote_file.h"
#include "core/web_url.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QUrl>

#include <utility>

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}

// The name may come from a server; it must not lead the file out of the chosen folder.
bool isPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != QStringLiteral(".") && fileName != QStringLiteral("..")
        && QFileInfo(fileName).fileName() == fileName;
}

// Whether the HEAD names the same file as the one the .part was taken from: a validator of the same
// kind on both sides, and none that differs. A weak ETag promises equivalence, not the same bytes.
bool sameFile(const PartSidecar &stored, const RemoteFileFacts &facts)
{
    const bool etags = !stored.etag.isEmpty() && !facts.etag.isEmpty();
    const bool dates = !stored.lastModified.isEmpty() && !facts.lastModified.isEmpty();
    if ((etags && stored.etag != facts.etag) || (dates && stored.lastModified != facts.lastModified))
        return false;
    return (etags && !stored.etag.startsWith("W/")) || dates;
}

// An ETag that promises the very same bytes; empty for a weak one (or none).
QByteArray strongEtag(const QByteArray &etag)
{
    return etag.startsWith("W/") ? QByteArray() : etag;
}

// Ranges are only stitched together under a validator that promises the very same bytes.
bool strongValidator(const RemoteFileFacts &facts)
{
    return !strongEtag(facts.etag).isEmpty() || !facts.lastModified.isEmpty();
}

// [from, to) in up to `segments` ranges of at least a mebibyte; one empty range when nothing is left.
QList<PartSidecar::Segment> split(qint64 from, qint64 to, int parts)
{
    const qint64 length = std::max<qint64>(to - from, 0);
    const qint64 count = std::clamp<qint64>(length / (1024 * 1024), 1, parts);
    QList<PartSidecar::Segment> segments;
    for (qint64 i = 0; i < count; ++i)
        segments.append({from + length * i / count, from + length * (i + 1) / count});
    return segments;
}

} // namespace

DownloadJob::DownloadJob(QString url, QString folder, QString fileName, DownloadTiming timing, QObject *parent)
    : QObject(parent),
      _url(std::move(url)),
      _folder(std::move(folder)),
      _fileName(std::move(fileName)),
      _timing(std::move(timing)),
      _targetPath(QDir(_folder).filePath(_fileName)),
      _meter(_timing.progressInterval, _timing.speedWindow)
{
}

DownloadJob::~DownloadJob()
{
    // Every suspended coroutine of this job is resumed once more and ends without a signal.
    _closing = true;
    _stop();
    partial_file::release(this);
}

void DownloadJob::_setTarget(const QString &path)
{
    if (_targetPath == path)
        return;
    _targetPath = path;
    emit targetChanged(path);
}

void DownloadJob::_report(qint64 position, qint64 total)
{
    if (const std::optional<DownloadProgress> report = _meter.report(position, total, ProgressMeter::steadyNowMs())) {
        _lastProgress = *report;
        emit progress(*report);
    }
}

void DownloadJob::_forgetHash()
{
    _hash.reset();
    _hashed = 0;
}

QByteArray DownloadJob::_wantedSha256(const QByteArray &announced) const
{
    return _expectedSha256.isEmpty() ? announced : _expectedSha256;
}

void DownloadJob::_discardIfEmpty()
{
    // Without a byte there is nothing to resume: a run that never got the file leaves the folder as it
    // found it. partial_file::discard removes the pair only while the sidecar names this download.
    if (_candidate >= 0 && QFileInfo(partial_file::partPath(_targetPath)).size() == 0) {
        partial_file::discard(_targetPath, _url);
        // The lock goes too; a start() after this chooses (and locks) a name afresh.
        partial_file::release(this);
        _candidate = -1;
    }
}

std::optional<DownloadFailure> DownloadJob::_emptyPart(qint64 size)
{
    // First a sidecar that vouches for no byte (no validator, no segments): whenever the program ends
    // in between, no run splices the old bytes, or the holes left of them, into the file.
    const QString part = partial_file::partPath(_targetPath);
    const QString sidecarFile = partial_file::sidecarPath(_targetPath);
    QString error;
    if (!PartSidecar{_url, size, {}, {}, {}}.write(sidecarFile, &error)) {
        return DownloadFailure::file(QStringLiteral("无法写入文件"),
                                     QStringLiteral("无法写入文件 %1: %2").arg(sidecarFile, error));
    }
    if (QFile file(part); !file.resize(0)) {
        return DownloadFailure::file(QStringLiteral("无法写入文件"),
                                     QStringLiteral("无法写入文件 %1: %2").arg(part, file.errorString()));
    }
    return std::nullopt;
}

bool DownloadJob::_isCurrent(const QPointer<DownloadJob> &self, quint64 generation)
{
    return self && !self->_closing && self->_generation == generation;
}

QCoro::Task<> DownloadJob::_run(quint64 generation)
{
    QPointer self(this);
    const int retries = int(_timing.retryWaits.size());
    for (int attempt = 0;; ++attempt) {
        _meter.restart();
        const Outcome outcome = co_await _attempt(generation);
        if (!_isCurrent(self, generation) || outcome.end == Outcome::End::Stale)
            co_return;
        if (outcome.end == Outcome::End::Completed) {
            partial_file::release(this);
            _setState(State::Completed);
            if (self && _state == State::Completed)
                emit finished(_targetPath);
            co_return;
        }
        const DownloadFailure &failure = outcome.failure;
        if (failure.retryable && attempt < retries) {
            const int retry = attempt + 1;
            const std::chrono::milliseconds wait = _timing.retryWaits.at(attempt);
            qCDebug(lcDownload).noquote() << web_url::withoutQuery(failure.retryLine(wait, retry, retries), _url);
            _setState(State::WaitingToRetry);
            if (!_isCurrent(self, generation))
                co_return;
            emit retrying(retry, retries, failure.reason);
            if (!_isCurrent(self, generation))
                co_return;
            co_await wakeAfter(this, _wakeups, wait);
            if (!_isCurrent(self, generation))
                co_return;
            _setState(State::Running);
            if (!_isCurrent(self, generation))
                co_return;
            continue;
        }
        qCDebug(lcDownload).noquote() << web_url::withoutQuery(QStringLiteral("下载终止: ") + failure.detail, _url);
        _discardIfEmpty();
        _setState(State::Failed);
        // A receiver of stateChanged may already have started the job again.
        if (self && _state == State::Failed)
            emit failed(failure.finalMessage(retries));
        co_return;
    }
}

QCoro::Task<DownloadJob::Outcome> DownloadJob::_attempt(quint64 generation)
{
    QPointer self(this);
    const Outcome stale{Outcome::End::Stale, {}};
    if (!isPlainFileName(_fileName)) {
        co_return Outcome{Outcome::End::Failed,
                          DownloadFailure::file(QStringLiteral("文件名无效"),
                                                QStringLiteral("文件名无效: ") + _fileName, false)};
    }

    // Neither heals by waiting: the user is told at once instead of after half a minute of retries.
    if (!web_url::parse(_url))
        co_return Outcome{Outcome::End::Failed, DownloadFailure::badAddress(_url)};
    if (!QFileInfo(_folder).isDir())
        co_return Outcome{Outcome::End::Failed, DownloadFailure::noFolder(_folder)};

    const RemoteFileFacts facts = co_await RemoteFile::probe(_requests, QUrl(_url), _timing.connectTimeout);
    if (!_isCurrent(self, generation))
        co_return stale;
    // A HEAD that fails only leaves the size open.
    const qint64 expected = facts.size().value_or(0);

    // The digest known before any GET: the order's, else the one the HEAD announced.
    const QByteArray knownSha256 = _wantedSha256(facts.sha256);

    // A name stays in use from one run to the next for as long as its files are still this job's.
    if (_candidate < 0 || !partial_file::isOwn(_targetPath, _url)) {
        partial_file::Choice choice;
        for (int from = 0;; from = choice.candidate + 1) {
            choice = partial_file::choose(_folder, _fileName, _url, expected, this, from);
            for (const QString &held : std::as_const(choice.heldElsewhere)) {
                qCDebug(lcDownload).noquote() << QStringLiteral("文件正由另一个程序下载，改用其他文件名: ") + held;
                emit namePassedOver(held, PassedOver::HeldElsewhere);
                if (!_isCurrent(self, generation))
                    co_return stale;
            }
            // A file of the right size is only as good as its bytes: when a digest can tell, it must agree.
            if (choice.kind != partial_file::Choice::Kind::Complete || knownSha256.isEmpty())
                break;
            // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
            std::function<bool()> stillCurrent = [self, generation] { return _isCurrent(self, generation); };
            const std::optional<QByteArray> actual =
                co_await sha256OfFile(choice.finalPath, this, _wakeups, std::move(stillCurrent));
            if (!_isCurrent(self, generation))
                co_return stale;
            if (actual == knownSha256)
                break;
            qCDebug(lcDownload).noquote() << QStringLiteral("已有同样大小的文件，但校验值不符，改用其他文件名: ")
                    + choice.finalPath;
            emit namePassedOver(choice.finalPath, PassedOver::DigestDiffers);
            if (!_isCurrent(self, generation))
                co_return stale;
        }
        if (choice.kind == partial_file::Choice::Kind::NoName) {
            co_return Outcome{Outcome::End::Failed,
                              DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                    QStringLiteral("没有可用的文件名: ") + _targetPath, false)};
        }
        if (choice.candidate != _candidate)
            _forgetHash();
        _candidate = choice.kind == partial_file::Choice::Kind::Use ? choice.candidate : -1;
        _setTarget(choice.finalPath);
        if (!_isCurrent(self, generation))
            co_return stale;
        if (choice.kind == partial_file::Choice::Kind::Complete) {
            _lastProgress = {1.0, expected, expected, 0};
            co_return Outcome{Outcome::End::Completed, {}};
        }
    }

    const QString part = partial_file::partPath(_targetPath);
    const QString sidecarFile = partial_file::sidecarPath(_targetPath);
    std::optional<PartSidecar> sidecar = PartSidecar::read(sidecarFile);
    // Another address's sidecar here has no bytes beside it (partial_file::isOwn let the name through):
    // the leftover of a run that failed early, replaced by ours.
    if (sidecar && sidecar->url != _url)
        sidecar.reset();
    if (!sidecar) {
        // Written before the first byte, so that the name is ours to other programs and other runs too.
        sidecar = PartSidecar{_url, expected, {}, {}, {}};
        if (QString error; !sidecar->write(sidecarFile, &error)) {
            co_return Outcome{Outcome::End::Failed,
                              DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                    QStringLiteral("无法写入文件 %1: %2").arg(sidecarFile, error))};
        }
    }
    if (!QFileInfo::exists(part)) {
        // The .part at once, even empty: a sidecar alone counts as a leftover that anyone may take over.
        if (QFile file(part); !file.open(QIODevice::WriteOnly)) {
            co_return Outcome{Outcome::End::Failed,
                              DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                    QStringLiteral("无法写入文件 %1: %2").arg(part, file.errorString()))};
        }
    }

    // The bytes on disk are only worth keeping when the server can vouch they are still its file's.
    const QFileInfo partInfo(part);
    const qint64 onDisk = partInfo.exists() ? partInfo.size() : 0;
    // The size the HEAD gives, else the one the sidecar kept: a .part longer than the file is no prefix of it.
    const qint64 known = expected > 0 ? expected : sidecar->size;
    qint64 start = 0;
    QByteArray ifRange;
    if (onDisk > 0 && !(known > 0 && onDisk > known)) {
        if (!sidecar->validator().isEmpty()) {
            start = onDisk;
            ifRange = sidecar->validator();
        } else if (!knownSha256.isEmpty() && sidecar->size > 0 && sidecar->size == expected) {
            // Without a validator nothing tells the file on the server from the one the .part began;
            // an unchanged size is no proof. Only a digest catches a splice of the two.
            start = onDisk;
        }
    }
    if (onDisk > 0 && start == 0)
        qCDebug(lcDownload).noquote() << QStringLiteral("已下载的部分无法确认仍然有效，从头下载: ") + part;

    if (_timing.segmented && !_oneStream && expected >= kSegmentedMinimum && strongValidator(facts)) {
        PartSidecar plan{_url, expected, strongEtag(facts.etag), facts.lastModified, {}};
        if (sidecar->size == expected && sameFile(*sidecar, facts) && onDisk <= expected
            && (!sidecar->segments.isEmpty() || start > 0)) {
            plan.etag = strongEtag(sidecar->etag);
            plan.lastModified = sidecar->lastModified;
            // Each segment goes on where it was; the rest after a single stream's prefix is split afresh.
            plan.segments = !sidecar->segments.isEmpty() ? sidecar->segments : split(start, expected, kSegments);
        }
        if (plan.segments.isEmpty()) {
            // The bytes before are of no use and may be of another file: the sidecar stops vouching for
            // them before they go, and names the new segments only once they are gone.
            _forgetHash();
            if (std::optional<DownloadFailure> failure = _emptyPart(expected))
                co_return Outcome{Outcome::End::Failed, std::move(*failure)};
            plan.segments = split(0, expected, kSegments);
        }
        const Transfer transfer = co_await _transferSegments(generation, plan, facts);
        if (!_isCurrent(self, generation))
            co_return stale;
        if (!transfer.oneStream) {
            if (transfer.outcome.end != Outcome::End::Completed)
                co_return transfer.outcome;
            co_return co_await _finish(generation, transfer, facts);
        }
        // For the rest of this job the file comes in one stream, from the start: the server sent the
        // whole file or another one, so the bytes on disk are no prefix of what comes now.
        _oneStream = true;
        _forgetHash();
        start = 0;
        ifRange.clear();
        if (std::optional<DownloadFailure> failure = _emptyPart(expected))
            co_return Outcome{Outcome::End::Failed, std::move(*failure)};
        *sidecar = PartSidecar{_url, expected, {}, {}, {}};
    } else if (!sidecar->segments.isEmpty() && start > 0) {
        // Segments left holes in the .part: its size says nothing about how much of the file is there.
        qCDebug(lcDownload).noquote() << QStringLiteral("已下载的分段无法在单线程下载中继续，从头下载: ") + part;
        start = 0;
        ifRange.clear();
    }

    // All the bytes are there and the HEAD vouches they are still the server's: asking for the rest
    // would only bring a 416, which some servers send without the size that would tell us so.
    if (start > 0 && start == expected && sidecar->size == expected && sameFile(*sidecar, facts)) {
        Transfer whole;
        whole.outcome.end = Outcome::End::Completed;
        whole.total = expected;
        whole.sha256 = facts.sha256;
        co_return co_await _finish(generation, whole, facts);
    }

    const Transfer transfer = co_await _transfer(generation, start, ifRange, *sidecar, facts);
    if (!_isCurrent(self, generation))
        co_return stale;
    if (transfer.outcome.end != Outcome::End::Completed)
        co_return transfer.outcome;
    co_return co_await _finish(generation, transfer, facts);
}

QCoro::Task<DownloadJob::Outcome> DownloadJob::_finish(quint64 generation, const Transfer &transfer,
                                                       const RemoteFileFacts &facts)
{
    QPointer self(this);
    const Outcome stale{Outcome::End::Stale, {}};
    const QString part = partial_file::partPath(_targetPath);
    const QString sidecarFile = partial_file::sidecarPath(_targetPath);
    const auto fileFailure = [](const QString &reason, const QString &detail) {
        return Outcome{Outcome::End::Failed, DownloadFailure::file(reason, detail)};
    };

    co_await _waitForFileRelease(generation, part);
    if (!_isCurrent(self, generation))
        co_return stale;
    const qint64 length = QFileInfo(part).size();
    if (transfer.total > 0 && length < transfer.total) {
        const QString incomplete = QStringLiteral("文件下载不完整 (已下载：") + megabytes(length)
            + QStringLiteral(" MB / 预期：") + megabytes(transfer.total) + QStringLiteral(" MB)");
        co_return fileFailure(incomplete, incomplete);
    }
    // Longer is no better than shorter: the bytes are not the file announced. The next run starts over,
    // since a .part longer than the file is never resumed.
    if (transfer.total > 0 && length > transfer.total) {
        co_return fileFailure(QStringLiteral("文件大小不符"),
                              QStringLiteral("文件大小不符 (已下载：") + megabytes(length) + QStringLiteral(" MB / 预期：")
                                  + megabytes(transfer.total) + QStringLiteral(" MB)"));
    }
    if (length == 0)
        co_return fileFailure(QStringLiteral("下载的文件为空"), QStringLiteral("下载的文件为空"));

    const QByteArray wanted = _wantedSha256(transfer.sha256.isEmpty() ? facts.sha256 : transfer.sha256);
    if (!wanted.isEmpty()) {
        const bool read = co_await _hashUpTo(generation, part, length);
        if (!_isCurrent(self, generation))
            co_return stale;
        if (!read)
            co_return fileFailure(QStringLiteral("无法读取文件"), QStringLiteral("无法读取文件 ") + part);
        const QByteArray actual = _hash.result();
        if (actual != wanted) {
            // Known to be bad and known to be ours: the next start fetches the file afresh.
            _forgetHash();
            QFile::remove(part);
            QFile::remove(sidecarFile);
            co_return Outcome{Outcome::End::Failed,
                              DownloadFailure::checksum(QStringLiteral("SHA-256 不符 (预期 %1, 实际 %2): %3")
                                                            .arg(QString::fromLatin1(wanted.toHex()),
                                                                 QString::fromLatin1(actual.toHex()), part))};
        }
    }

    // As QSaveFile commits: a rename may reach the disk before the bytes it names do.
    const std::optional<file_commit::Result> flushed = co_await _flushPart(generation, part);
    if (!_isCurrent(self, generation) || !flushed)
        co_return stale;
    if (!flushed->ok()) {
        const QString detail = QStringLiteral("无法写入磁盘 %1: %2").arg(part, flushed->error);
        if (flushed->status == file_commit::Result::Status::OutOfSpace)
            co_return Outcome{Outcome::End::Failed, DownloadFailure::diskFull(detail)};
        co_return fileFailure(QStringLiteral("无法写入文件"), detail);
    }
    partial_file::PlaceFailure failure;
    const std::optional<QString> placed = partial_file::place(_folder, _fileName, _candidate, this, &failure);
    if (!placed) {
        const QString detail = QStringLiteral("无法重命名文件 %1: %2").arg(part, failure.detail);
        if (failure.outOfSpace)
            co_return Outcome{Outcome::End::Failed, DownloadFailure::diskFull(detail)};
        co_return fileFailure(QStringLiteral("无法重命名文件"), detail);
    }
    QFile::remove(sidecarFile);
    _forgetHash();
    _candidate = -1;
    _lastProgress = {1.0, length, length, _lastProgress.speed};
    _setTarget(*placed);
    if (!_isCurrent(self, generation))
        co_return stale;
    co_return Outcome{Outcome::End::Completed, {}};
}

QCoro::Task<std::optional<file_commit::Result>> DownloadJob::_flushPart(quint64 generation, QString part)
{
    QPointer self(this);
    // A flush begun before the last write may miss it: one still running is waited for, then one more runs.
    bool started = false;
    for (;;) {
        if (!_flush.running()) {
            if (started)
                co_return _flush.result();
            _flush.start(part);
            started = true;
        }
        Wakeup wake(this, _wakeups);
        wake.on(&_flush, &BackgroundFlush::finished);
        co_await wake.signalled();
        if (!_isCurrent(self, generation))
            co_return std::nullopt;
    }
}
