// The requests of one run: the ranged GET, the choice between resuming and starting over, and the
// streaming of the body into the .part; plus the two slow file chores done a slice per event-loop turn.

#include "core/download/download_job.h"
#include "core/log.h"

#include "core/download/reply_deadline.h"
#include "core/download/download_headers.h"
#include "core/download/partial_file.h"
#include "core/download/remote_file.h"
#include "core/download/transfer_rules.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace transfer_rules;

// Reading back a .part to hash it goes this far per event-loop turn, a few milliseconds of work.
constexpr qint64 kHashSliceSize = 1024 * 1024;
// The disk is given what came every so often, so that the flush before the rename waits for little.
constexpr qint64 kFlushEvery = 32 * 1024 * 1024;

// The whole file's size from an answer: its Content-Range, else the HEAD's, else start + Content-Length.
qint64 totalOf(const QNetworkReply &reply, const std::optional<download_headers::ContentRange> &range, qint64 start,
               qint64 expected)
{
    if (range && range->total >= 0)
        return range->total;
    if (expected > 0)
        return expected;
    const std::optional<qint64> length = download_headers::parseLength(reply.rawHeader("Content-Length"));
    return length ? download_headers::checkedSum(start, *length).value_or(0) : 0;
}

} // namespace

QCoro::Task<DownloadJob::Transfer> DownloadJob::_transfer(quint64 generation, qint64 start, QByteArray ifRange,
                                                          PartSidecar sidecar, const RemoteFileFacts &facts)
{
    QPointer self(this);
    Transfer result;
    const QString part = partial_file::partPath(_targetPath);
    const QString sidecarFile = partial_file::sidecarPath(_targetPath);
    const qint64 expected = facts.size().value_or(0);
    // No later run could bring such a file under the limit: its bytes go.
    const auto overLimit = [this, &part](qint64 size) {
        _forgetHash();
        partial_file::discard(_targetPath, _url);
        return DownloadFailure::tooLarge(
            _sizeLimit, QStringLiteral("文件超过上限 %1 (上限 %2 字节, 至少 %3 字节)").arg(part).arg(_sizeLimit).arg(size));
    };

    const QString host = HostConnections::hostOf(QUrl(_url));
    std::function<bool()> goOn = [self, generation] { return _isCurrent(self, generation); };

    // Goes round a second time only when the .part turned out to be of another file than the server's.
    for (;;) {
        const bool taken = co_await _takeConnection(host, _wakeups, goOn);
        if (!_isCurrent(self, generation) || !taken)
            co_return Transfer::stale();
        const HostConnection connection(host);
        QNetworkRequest request{QUrl(_url)};
        request.setRawHeader("Range", "bytes=" + QByteArray::number(start) + '-');
        if (!ifRange.isEmpty())
            request.setRawHeader("If-Range", ifRange);
        // Offsets count bytes as stored; a body Qt decompresses on the fly would not match them.
        request.setRawHeader("Accept-Encoding", "identity");
        const QPointer<QNetworkReply> reply = _requests.get(request);
        const auto release = qScopeGuard([reply] {
            if (reply)
                reply->deleteLater();
        });
        reply->setReadBufferSize(kReplyBufferSize);
        ReplyDeadline deadline(reply, ReplyDeadline::Watch::Headers, _timing.connectTimeout);

        while (reply && !reply->isFinished()
               && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            Wakeup wake(this, _wakeups);
            wakeOnReply(wake, reply, true);
            co_await wake.signalled();
            if (!_isCurrent(self, generation))
                co_return Transfer::stale();
        }
        if (!reply)
            co_return result.fail(DownloadFailure::network(QNetworkReply::OperationCanceledError,
                                                        QStringLiteral("下载请求已被丢弃"), false));
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            if (deadline.expired())
                co_return result.fail(DownloadFailure::connectTimeout(deadline.message()));
            co_return result.fail(DownloadFailure::network(reply->error(), reply->errorString(), false));
        }
        const int status = statusAttribute.toInt();
        const QByteArray contentRangeHeader = reply->rawHeader("Content-Range");
        const std::optional<download_headers::ContentRange> range =
            download_headers::parseContentRange(contentRangeHeader);

        if (status == 416 && start > 0) {
            // The range begins at the end of the file: the .part may be complete already. A 416 that
            // names no size at all says nothing against the size the sidecar kept; the checks decide.
            const bool endOfFile = range ? range->first < 0 && range->total == start
                                         : contentRangeHeader.isEmpty() && sidecar.size == start;
            if (endOfFile && !changedSince(sidecar, *reply, 0)) {
                result.total = start;
                result.sha256 = download_headers::announcedSha256(reply->rawHeader("Repr-Digest"),
                                                                  reply->rawHeader("Digest"));
                result.outcome.end = Outcome::End::Completed;
                co_return result;
            }
            qCDebug(lcDownload).noquote() << QStringLiteral("服务器无法从已下载处继续 (HTTP 416)，从头下载: ") + part;
            start = 0;
            ifRange.clear();
            continue;
        }
        if (status < 200 || status > 299) {
            co_return result.fail(DownloadFailure::http(
                status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        }
        if (status == 206 && !contentRangeHeader.isEmpty() && (!range || range->first != start)) {
            const QString shifted = QStringLiteral("服务器返回的数据范围不符");
            co_return result.fail(DownloadFailure::file(
                shifted, shifted + QStringLiteral(" (请求自第 %1 字节, 收到 %2)")
                                       .arg(start)
                                       .arg(QString::fromLatin1(contentRangeHeader))));
        }
        const qint64 total = totalOf(*reply, range, start, expected);
        if (start > 0 && status == 206 && changedSince(sidecar, *reply, total)) {
            qCDebug(lcDownload).noquote() << QStringLiteral("服务器上的文件已更改，从头下载: ") + part;
            reply->abort();
            start = 0;
            ifRange.clear();
            continue;
        }
        if (start > 0 && status != 206) {
            // The server ignored the range (or If-Range found the file changed) and sends the whole
            // file, which replaces what is on disk.
            start = 0;
        }

        if (_sizeLimit > 0 && total > _sizeLimit) {
            reply->abort();
            co_return result.fail(overLimit(total));
        }
        if (std::optional<DownloadFailure> full = lacksRoom(_folder, part, total > 0 ? total - start : 0, start == 0)) {
            reply->abort();
            co_return result.fail(std::move(*full));
        }

        // Segments left holes in the .part: emptied (the sidecar disowning it first) before the sidecar
        // speaks of this answer, since one without segments calls the .part's bytes a prefix of the file.
        if (start == 0 && !sidecar.segments.isEmpty()) {
            if (std::optional<DownloadFailure> failure = _emptyPart(total)) {
                reply->abort();
                co_return result.fail(std::move(*failure));
            }
            sidecar = PartSidecar{_url, total, {}, {}, {}};
        }
        QFile file(part);
        if (!file.open(start == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append)) {
            co_return result.fail(DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                     QStringLiteral("无法写入文件 %1: %2").arg(part, file.errorString())));
        }
        const PartSidecar fresh{_url, total, reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), {}};
        if (fresh != sidecar) {
            if (QString error; !fresh.write(sidecarFile, &error)) {
                co_return result.fail(DownloadFailure::file(QStringLiteral("无法写入文件"),
                                                         QStringLiteral("无法写入文件 %1: %2").arg(sidecarFile, error)));
            }
            sidecar = fresh;
        }
        if (start == 0)
            _forgetHash();
        result.total = total;
        result.sha256 = download_headers::announcedSha256(reply->rawHeader("Repr-Digest"), reply->rawHeader("Digest"));
        const bool hashing = !_wantedSha256(result.sha256.isEmpty() ? facts.sha256 : result.sha256).isEmpty();
        if (hashing && _hashed != start) {
            const bool read = co_await _hashUpTo(generation, part, start);
            if (!_isCurrent(self, generation))
                co_return Transfer::stale();
            if (!read)
                co_return result.fail(DownloadFailure::file(QStringLiteral("无法读取文件"),
                                                         QStringLiteral("无法读取文件 ") + part));
        }
        _meter.restart();
        const ReplyDeadline silence(reply, ReplyDeadline::Watch::Silence, _timing.stallTimeout);

        qint64 written = 0;
        qint64 flushedFrom = 0;
        QByteArray buffer;
        while (true) {
            while (reply && reply->bytesAvailable() > 0) {
                const QByteArrayView chunk = readInto(*reply, buffer, kReplyBufferSize);
                if (chunk.isEmpty())
                    break;
                if (total > 0 && start + written + chunk.size() > total) {
                    // More than the whole file: this answer is of some other file, or of none. Its bytes
                    // are dropped, so the .part never outgrows the file, and the next run starts over.
                    reply->abort();
                    if (!file.resize(0))
                        file.remove();
                    _forgetHash();
                    co_return result.fail(DownloadFailure::file(
                        QStringLiteral("文件大小不符"),
                        QStringLiteral("文件大小不符 (预期 %1 字节, 收到的数据更多)").arg(total)));
                }
                if (_sizeLimit > 0 && start + written + chunk.size() > _sizeLimit) {
                    reply->abort();
                    file.close();
                    co_return result.fail(overLimit(start + written + chunk.size()));
                }
                if (file.write(chunk.data(), chunk.size()) != chunk.size() || !file.flush()) {
                    const QString detail = QStringLiteral("写入文件失败 %1: %2").arg(part, file.errorString());
                    reply->abort();
                    // What did reach the .part is a prefix of the file: it stays, with its sidecar, to
                    // resume from once there is room again.
                    if (outOfSpace(file, _folder, chunk.size()))
                        co_return result.fail(DownloadFailure::diskFull(detail));
                    co_return result.fail(DownloadFailure::file(QStringLiteral("无法写入文件"), detail));
                }
                if (hashing) {
                    _hash.addData(chunk);
                    _hashed += chunk.size();
                }
                written += chunk.size();
                if (written - flushedFrom >= kFlushEvery && _flush.start(part))
                    flushedFrom = written;
                _report(start + written, total);
                if (!_isCurrent(self, generation))
                    co_return Transfer::stale();   // a receiver paused or ended the job
            }
            if (!reply || reply->isFinished())
                break;
            Wakeup wake(this, _wakeups);
            wakeOnReply(wake, reply, false);
            co_await wake.signalled();
            if (!_isCurrent(self, generation))
                co_return Transfer::stale();
        }
        file.close();
        if (!reply)
            co_return result.fail(DownloadFailure::network(QNetworkReply::OperationCanceledError,
                                                        QStringLiteral("下载请求已被丢弃"), true));
        if (reply->error() != QNetworkReply::NoError) {
            if (deadline.expired())
                co_return result.fail(DownloadFailure::connectTimeout(deadline.message()));
            if (silence.expired())
                co_return result.fail(DownloadFailure::stalled(silence.message()));
            co_return result.fail(DownloadFailure::network(reply->error(), reply->errorString(), true));
        }
        result.outcome.end = Outcome::End::Completed;
        co_return result;
    }
}

QCoro::Task<bool> DownloadJob::_hashUpTo(quint64 generation, QString path, qint64 end)
{
    QPointer self(this);
    if (_hashed > end)
        _forgetHash();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(_hashed))
        co_return false;
    while (_hashed < end) {
        const QByteArray slice = file.read(std::min(kHashSliceSize, end - _hashed));
        if (slice.isEmpty())
            co_return false;
        _hash.addData(slice);
        _hashed += slice.size();
        if (_hashed < end) {
            co_await wakeAfter(this, _wakeups, 0ms);
            if (!_isCurrent(self, generation))
                co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> DownloadJob::_waitForFileRelease(quint64 generation, QString path)
{
    QPointer self(this);
    const int tries = _timing.fileReleaseTries;
    for (int failures = 0; failures < tries;) {
        {
            QFile probe(path);
            if (probe.open(QIODevice::Append))
                co_return;
        }
        ++failures;
        qCDebug(lcDownload).noquote() << QStringLiteral("文件句柄尚未释放，等待中... (%1/%2)").arg(failures).arg(tries);
        co_await wakeAfter(this, _wakeups, _timing.fileReleaseWait);
        if (!_isCurrent(self, generation))
            co_return;
    }
    qCDebug(lcDownload).noquote() << QStringLiteral("文件句柄等待超时，继续执行");
}
