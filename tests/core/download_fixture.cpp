/*
 * Gives download tests predictable content, a scripted file host, a record of a job's signals, a
 * disk of limited size and a capture of debug lines. FileHost hands its answer() to a
 * FakeHttpServer as the handler; for a GET it notes the headers, takes the next scripted answer
 * and returns a CannedReply for the server to send. The log capture shares two file-level pointers
 * with the message handler, so one LogCapture may live at a time.
 */
#include "core/download_fixture.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#endif

namespace download_fixture {

namespace {

QStringList *gLines = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && gLines)
        gLines->append(message);
    else
        gPreviousHandler(type, context, message);
}

QByteArray rangeText(qint64 from, qint64 last, qint64 total)
{
    return "bytes " + QByteArray::number(from) + '-' + QByteArray::number(last) + '/' + QByteArray::number(total);
}

} // namespace

QByteArray contentOf(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Neighbours differ by 131, or by 132 where i / 251 steps up, so they are never equal. That
    // second term also breaks the 256-byte cycle i * 131 would have: with seed 0, offset 0 holds 0
    // and offset 256 holds 1. Seed 1 shifts each byte by 77.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251 + seed * 77) & 0xff);
    return bytes;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QByteArray reprDigestOf(const QByteArray &bytes)
{
    return "sha-256=:" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64() + ':';
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeSidecar(const QString &finalPath, const QString &url, qint64 size, const QByteArray &etag,
                  const QByteArray &lastModified)
{
    const QJsonObject object{{QStringLiteral("url"), url},
                             {QStringLiteral("size"), size},
                             {QStringLiteral("etag"), QString::fromLatin1(etag)},
                             {QStringLiteral("lastModified"), QString::fromLatin1(lastModified)}};
    return writeFile(finalPath + QStringLiteral(".part.json"), QJsonDocument(object).toJson());
}

DownloadTiming fastTiming()
{
    using namespace std::chrono_literals;
    DownloadTiming timing;
    timing.connectTimeout = 2000ms;
    timing.stallTimeout = 2000ms;
    timing.retryWaits = {30ms, 60ms, 90ms, 120ms, 150ms};
    timing.progressInterval = 100ms;
    timing.speedWindow = 250ms;
    timing.fileReleaseWait = 10ms;
    return timing;
}

void FileHost::serveOn(FakeHttpServer &server)
{
    // answer() reads the clock for each GET, so it has to run before the handler is installed. The
    // handler keeps a pointer to this object, which must stay in place for as long as the server
    // may call it.
    clock.start();
    server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

CannedReply FileHost::answer(const RecordedRequest &request)
{
    const qint64 size = content.size();
    HttpHeaders validators;
    // Empty values are left out. The replies for 404, 410, 500 and 503 are built apart and carry
    // none of these.
    for (const auto &[name, value] : {std::pair<QByteArray, QByteArray>{"ETag", etag},
                                      {"Last-Modified", lastModified},
                                      {"Repr-Digest", reprDigest},
                                      {"Digest", digest}}) {
        if (!value.isEmpty())
            validators.append({name, value});
    }
    // A HEAD returns before the lists and the script are touched, so it neither uses up an answer
    // nor shows in ranges.
    if (request.method == "HEAD") {
        if (stallHead)
            return CannedReply::stall();
        if (headSize == -1)
            return CannedReply::withContentType("text/plain", "no", 404);
        CannedReply head;
        head.headers = validators;
        head.contentLength = headSize == -2 ? size : headSize;
        return head;
    }
    const QByteArray range = request.header("Range");
    const QByteArray ifRange = request.header("If-Range");
    ranges.append(range);
    ifRanges.append(ifRange);
    getTimes.append(clock.elapsed());
    // For "bytes=100-199" the dash is at index 9, so three characters from index 6 give 100.
    // Without a Range the start is 0.
    qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
    // "bytes=a-b" ends at b (within the file); "bytes=a-" at the file's end.
    const QByteArray lastText = range.mid(range.indexOf('-') + 1);
    // In a 10-byte file both "bytes=4-" and "bytes=4-99" end at 9, the last valid offset.
    const qint64 last = lastText.isEmpty() ? size - 1 : std::min(lastText.toLongLong(), size - 1);
    // Either validator satisfies If-Range. With the etag "v1", an If-Range of "v0" fails and
    // brings the whole file with status 200 instead of a part.
    const bool ifRangeFails = honoursIfRange && !ifRange.isEmpty() && ifRange != etag && ifRange != lastModified;
    const Answer kind = answers.isEmpty() ? otherwise : answers.takeFirst();

    CannedReply reply;
    reply.headers = validators;
    reply.sendsLength = sendsLength;
    reply.chunkSize = chunkSize;
    reply.chunkInterval = chunkInterval;
    switch (kind) {
    case Answer::Stall:
        return CannedReply::stall();
    case Answer::ServerError:
        return CannedReply::withContentType("text/plain", "broken", 500);
    case Answer::Unavailable:
        return CannedReply::withContentType("text/plain", "busy", 503);
    case Answer::NotFound:
        return CannedReply::withContentType("text/plain", "gone", 404);
    case Answer::Gone:
        return CannedReply::withContentType("text/plain", "gone", 410);
    case Answer::WholeFile:
        reply.body = content;
        return reply;
    case Answer::EmptyWhole:
        return reply;
    case Answer::Shifted:
        reply.status = 206;
        reply.headers.append({"Content-Range", rangeText(0, size - 1, size)});
        reply.body = content;
        return reply;
    case Answer::EmptyPartial:
        reply.status = 206;
        reply.headers.append({"Content-Range", rangeText(from, size - 1, size)});
        return reply;
    case Answer::HugeRange:
        reply.status = 206;
        reply.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                   + QByteArray::number(size - 1) + "/99999999999999999999"});
        reply.body = content.mid(from);
        return reply;
    case Answer::BareRangeError:
        reply.status = 416;
        return reply;
    case Answer::Honest:
    case Answer::CutShort:
    case Answer::Drop:
    case Answer::StallMidBody:
        break;
    }
    if (ifRangeFails || range.isEmpty()) {
        reply.body = content;
        from = 0;
    } else {
        if (from >= size) {
            reply.status = 416;
            reply.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
            return reply;
        }
        reply.status = 206;
        if (sendsContentRange)
            reply.headers.append({"Content-Range", rangeText(from, last, size)});
        reply.body = content.mid(from, last - from + 1);
    }
    // Halving the body also halves the Content-Length the server derives from it: 6 bytes become
    // 3, properly ended, under a Content-Range that still names 6. Drop and StallMidBody keep the
    // body and set a limit instead, so the length says 6 but 3 arrive.
    if (kind == Answer::CutShort)
        reply.body.truncate(reply.body.size() / 2);
    if (kind == Answer::Drop)
        reply.dropAfter = reply.body.size() / 2;
    if (kind == Answer::StallMidBody)
        reply.stallAfter = reply.body.size() / 2;
    return reply;
}

qsizetype JobRecord::signalCount() const
{
    return states.size() + reports.size() + retries.size() + targets.size() + passedOver.size() + finished.size()
        + failures.size();
}

// Each connection shares ownership of the record, and the record holds nothing of the job, so
// there is no cycle. The clock is held by reference: it must be running and outlive the job.
std::shared_ptr<JobRecord> watch(DownloadJob &job, const QElapsedTimer &clock)
{
    auto record = std::make_shared<JobRecord>();
    QObject::connect(&job, &DownloadJob::stateChanged, [record](DownloadJob::State state) {
        record->states.append(state);
    });
    QObject::connect(&job, &DownloadJob::progress, [record, &clock](DownloadProgress report) {
        record->reports.append(report);
        record->reportTimes.append(clock.elapsed());
    });
    QObject::connect(&job, &DownloadJob::retrying, [record](int attempt, int attempts, const QString &reason) {
        record->retries.append({attempt, attempts, reason});
    });
    QObject::connect(&job, &DownloadJob::targetChanged, [record](const QString &path) { record->targets.append(path); });
    QObject::connect(&job, &DownloadJob::namePassedOver, [record](const QString &path, DownloadJob::PassedOver why) {
        record->passedOver.append((why == DownloadJob::PassedOver::DigestDiffers ? QStringLiteral("digest ")
                                                                                 : QStringLiteral("locked "))
                                  + path);
    });
    QObject::connect(&job, &DownloadJob::finished, [record](const QString &path) { record->finished.append(path); });
    QObject::connect(&job, &DownloadJob::failed, [record](const QString &message) { record->failures.append(message); });
    return record;
}

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!_dir.isValid()) {
        _problem = QStringLiteral("no temporary folder");
        return;
    }
#ifdef Q_OS_LINUX
    const QByteArray where = QFile::encodeName(_dir.path());
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // The mount covers the temporary folder. If it fails, path() is still an ordinary folder on
    // the regular disk, so isMounted() has to be checked before fill() is called.
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        _mounted = true;
    else
        _problem = QStringLiteral("cannot mount a small tmpfs here (needs root outside a locked-down container): ")
            + QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(bytes);
    _problem = QStringLiteral("a small disk of its own is made with a Linux tmpfs only");
#endif
}

// This body runs before _dir is destroyed, so the mount is off the folder by the time
// QTemporaryDir removes it.
SmallDisk::~SmallDisk()
{
#ifdef Q_OS_LINUX
    // Detached, so a file still open somewhere does not keep the mount (and the folder) behind.
    if (_mounted)
        ::umount2(QFile::encodeName(_dir.path()).constData(), MNT_DETACH);
#endif
}

bool SmallDisk::fill(const QString &name) const
{
    QFile file(filePath(name));
    // Unbuffered, so a full disk shows up in write() itself rather than at a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (file.write(block) == block.size()) {
    }
    // Qt reports a full disk as ResourceError; a loop ended by another write error returns false.
    // The file stays, so the disk stays full.
    return file.error() == QFileDevice::ResourceError;
}

// A second capture inside the first would save collect() as its own previous handler, and the next
// warning would then recurse without end.
LogCapture::LogCapture()
{
    gLines = &_lines;
    gPreviousHandler = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(gPreviousHandler);
    gLines = nullptr;
}

QStringList LogCapture::retryLines() const
{
    // Picks lines by the wording that announces an automatic retry after some seconds; a reworded
    // message would no longer be found.
    return _lines.filter(QStringLiteral("秒后自动重试"));
}

} // namespace download_fixture
