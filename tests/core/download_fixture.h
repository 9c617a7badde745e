#pragma once

// What the download job tests share: content that shows a misplaced byte, a file host that can
// misbehave on cue, a recorder for a job's signals and the log they write.

#include "core/download/download_job.h"
#include "core/fake_http_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <tuple>

namespace download_fixture {

constexpr qint64 kMiB = 1024 * 1024;

// Bytes that differ from one offset to the next (and from one seed to another), so a piece in the
// wrong place, or from the other file, changes the digest.
QByteArray contentOf(qint64 size, int seed = 0);
QByteArray sha256Hex(const QByteArray &bytes);
QByteArray fileSha256Hex(const QString &path);   // empty when the file cannot be read
QByteArray reprDigestOf(const QByteArray &bytes); // "sha-256=:BASE64:"
bool writeFile(const QString &path, const QByteArray &bytes);
// The sidecar as a job writes it, written here independently so that its format stays put.
bool writeSidecar(const QString &finalPath, const QString &url, qint64 size, const QByteArray &etag = {},
                  const QByteArray &lastModified = {});
DownloadTiming fastTiming();

// How the file host answers one GET.
enum class Answer {
    Honest,         // 206 with the rest of the file (200 when If-Range does not hold)
    CutShort,       // 206 that claims the whole rest but carries half of it, properly delimited
    Drop,           // 206 whose connection goes down halfway through the body
    WholeFile,      // 200 with the whole file, whatever the range
    Shifted,        // 206 labelled and filled from byte 0, whatever the range
    ServerError,    // 500
    Unavailable,    // 503
    NotFound,       // 404
    Gone,           // 410
    EmptyPartial,   // 206 without a byte
    EmptyWhole,     // 200 without a byte
    Stall,          // no answer at all
    StallMidBody,   // 206 that sends half its body, then nothing, with the connection left open
    HugeRange,      // 206 whose Content-Range total is beyond qint64
    BareRangeError, // 416 without Content-Range, whatever the range
};

// A server with one file that honours ranges and If-Range, unless told to misbehave for the next GETs.
struct FileHost
{
    QByteArray content;
    QByteArray etag = "\"v1\"";   // sent with every answer unless empty
    QByteArray lastModified;      // likewise
    QByteArray reprDigest;        // a Repr-Digest value, likewise
    QByteArray digest;            // a legacy Digest value, likewise
    bool honoursIfRange = true;   // false: the range applies whatever If-Range says
    qint64 headSize = -2;         // -2: the real size; -1: HEAD fails; otherwise the size HEAD claims
    bool sendsContentRange = true;
    bool sendsLength = true;
    bool stallHead = false;
    qint64 chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    QList<Answer> answers;        // for the next GETs in turn; `otherwise` once used up
    Answer otherwise = Answer::Honest;

    QList<QByteArray> ranges;     // of every GET, in order
    QList<QByteArray> ifRanges;   // likewise; empty when the GET had none
    QList<qint64> getTimes;       // when each GET arrived, on `clock`
    QElapsedTimer clock;

    void serveOn(FakeHttpServer &server);
    CannedReply answer(const RecordedRequest &request);
};

// Everything one job signalled, in order.
struct JobRecord
{
    QList<DownloadJob::State> states;
    QList<DownloadProgress> reports;
    QList<qint64> reportTimes;
    QList<std::tuple<int, int, QString>> retries;
    QStringList targets;
    QStringList passedOver;   // "digest PATH" or "locked PATH"
    QStringList finished;
    QStringList failures;

    bool ended() const { return !finished.isEmpty() || !failures.isEmpty(); }
    qsizetype signalCount() const;
};

// Records every signal of the job into the returned record, which outlives the job.
std::shared_ptr<JobRecord> watch(DownloadJob &job, const QElapsedTimer &clock);

// A folder on a disk of its own with `bytes` of room (a tmpfs; Linux, as root), for a disk that fills
// up for real. Unmounted when it goes. When no such disk can be had, `problem` says why.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return _mounted; }
    const QString &problem() const { return _problem; }
    QString path() const { return _dir.path(); }
    QString filePath(const QString &name) const { return _dir.filePath(name); }
    // Writes `name` until the disk refuses another byte, as another program might.
    bool fill(const QString &name) const;

private:
    QTemporaryDir _dir;
    bool _mounted = false;
    QString _problem;
};

// Collects qDebug lines for as long as it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return _lines; }
    QStringList retryLines() const;

private:
    QStringList _lines;
};

} // namespace download_fixture
