#include "core/download/partial_file.h"

#include "platform/file_commit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

namespace {

// A sidecar is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxSidecarSize = 64 * 1024;

// Final paths claimed in this process, by owner. Jobs may live on several threads.
QMutex gClaimsMutex;
QHash<QString, const void *> gClaims;
// The lock each owner holds on its claimed name, for the other processes; under gClaimsMutex too.
std::map<const void *, std::unique_ptr<QLockFile>> gLocks;

QString claimKey(const QString &finalPath)
{
    const QString clean = QDir::cleanPath(QFileInfo(finalPath).absoluteFilePath());
#ifdef Q_OS_WIN
    return clean.toCaseFolded();
#else
    return clean;
#endif
}

bool claimedByOther(const QString &finalPath, const void *owner)
{
    const QMutexLocker lock(&gClaimsMutex);
    const auto found = gClaims.constFind(claimKey(finalPath));
    return found != gClaims.cend() && found.value() != owner;
}

bool nothingAt(const QString &finalPath)
{
    return !QFileInfo::exists(finalPath) && !QFileInfo::exists(partial_file::partPath(finalPath))
        && !QFileInfo::exists(partial_file::sidecarPath(finalPath))
        && !QFileInfo::exists(partial_file::lockPath(finalPath));
}

// Whether something that is not a lock file sits at a lock's name. QLockFile would count it as a
// stale lock once old enough and delete it; it is someone else's, and keeps the name taken.
bool foreignAtLock(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    qint64 pid = 0;
    QString hostName;
    QString appName;
    return !QLockFile(path).getLockInfo(&pid, &hostName, &appName);
}

// Under gClaimsMutex.
void dropClaim(const void *owner)
{
    gClaims.removeIf([owner](const auto &entry) { return entry.value() == owner; });
    gLocks.erase(owner);   // QLockFile's destructor unlocks, which deletes the lock file
}

// The ranges of a sidecar: each [at, end] within the file, none overlapping; empty when anything is off.
QList<PartSidecar::Segment> segmentsOf(const QJsonValue &value, qint64 size)
{
    QList<PartSidecar::Segment> segments;
    const QJsonArray ranges = value.toArray();
    for (const QJsonValue &range : ranges) {
        const QJsonArray pair = range.toArray();
        const qint64 at = pair.size() == 2 ? pair.at(0).toInteger(-1) : -1;
        const qint64 end = pair.size() == 2 ? pair.at(1).toInteger(-1) : -1;
        if (at < 0 || end < at || end > size)
            return {};
        segments.append({at, end});
    }
    // The ranges still open, sorted by their ends, must not reach into each other.
    QList<PartSidecar::Segment> sorted;
    std::copy_if(segments.cbegin(), segments.cend(), std::back_inserter(sorted),
                 [](const auto &segment) { return segment.at < segment.end; });
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.end < b.end; });
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        if (sorted.at(i).at < sorted.at(i - 1).end)
            return {};
    }
    return segments;
}

} // namespace

QByteArray PartSidecar::validator() const
{
    return etag.isEmpty() ? lastModified : etag;
}

std::optional<PartSidecar> PartSidecar::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSidecarSize)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    const QString url = object.value(QStringLiteral("url")).toString();
    const qint64 size = object.value(QStringLiteral("size")).toInteger(-1);
    if (!document.isObject() || url.isEmpty() || size < 0)
        return std::nullopt;
    PartSidecar sidecar;
    sidecar.url = url;
    sidecar.size = size;
    sidecar.etag = object.value(QStringLiteral("etag")).toString().toLatin1();
    sidecar.lastModified = object.value(QStringLiteral("lastModified")).toString().toLatin1();
    if (object.contains(QStringLiteral("segments"))) {
        sidecar.segments = segmentsOf(object.value(QStringLiteral("segments")), size);
        // Ranges that do not add up tell nothing about which bytes of the .part are good: still ours,
        // but without a validator nothing of it is resumed.
        if (sidecar.segments.isEmpty()) {
            sidecar.etag.clear();
            sidecar.lastModified.clear();
        }
    }
    return sidecar;
}

bool PartSidecar::write(const QString &path, QString *error) const
{
    QJsonObject object;
    object.insert(QStringLiteral("url"), url);
    object.insert(QStringLiteral("size"), size);
    object.insert(QStringLiteral("etag"), QString::fromLatin1(etag));
    object.insert(QStringLiteral("lastModified"), QString::fromLatin1(lastModified));
    if (!segments.isEmpty()) {
        QJsonArray ranges;
        for (const Segment &segment : segments)
            ranges.append(QJsonArray{segment.at, segment.end});
        object.insert(QStringLiteral("segments"), ranges);
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) >= 0
        && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

namespace partial_file {

QString partPath(const QString &finalPath)
{
    return finalPath + QStringLiteral(".part");
}

QString sidecarPath(const QString &finalPath)
{
    return finalPath + QStringLiteral(".part.json");
}

QString lockPath(const QString &finalPath)
{
    return finalPath + QStringLiteral(".part.lock");
}

QString candidateName(const QString &fileName, int n)
{
    if (n == 0)
        return fileName;
    const QString counter = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fileName + counter;
    return fileName.left(dot) + counter + fileName.mid(dot);
}

Choice choose(const QString &folder, const QString &fileName, const QString &url, qint64 expectedSize,
              const void *owner, int from)
{
    const QDir dir(folder);
    QStringList heldElsewhere;
    for (int n = std::max(from, 0); n < kMaxCandidates; ++n) {
        const QString finalPath = dir.filePath(candidateName(fileName, n));
        const QFileInfo existing(finalPath);
        if (existing.exists()) {
            if (existing.isFile() && expectedSize > 0 && existing.size() == expectedSize)
                return {Choice::Kind::Complete, finalPath, n, heldElsewhere};
            continue;
        }
        if (claimedByOther(finalPath, owner))
            continue;
        if (!isOwn(finalPath, url))
            continue;
        if (!claim(finalPath, owner)) {
            if (!foreignAtLock(lockPath(finalPath)))
                heldElsewhere.append(finalPath);
            continue;
        }
        return {Choice::Kind::Use, finalPath, n, heldElsewhere};
    }
    return {Choice::Kind::NoName, {}, 0, heldElsewhere};
}

bool isOwn(const QString &finalPath, const QString &url)
{
    const QString sidecar = sidecarPath(finalPath);
    if (!QFileInfo::exists(partPath(finalPath))) {
        // A sidecar of ours with no bytes beside it is what a run that failed before its first byte left
        // (a running one writes its .part straight after it): it holds no name. A file at that name that
        // is not a sidecar is someone else's, and keeps it.
        return !QFileInfo::exists(sidecar) || PartSidecar::read(sidecar).has_value();
    }
    const std::optional<PartSidecar> found = PartSidecar::read(sidecar);
    return found && found->url == url;
}

bool discard(const QString &finalPath, const QString &url)
{
    const QString sidecar = sidecarPath(finalPath);
    const std::optional<PartSidecar> found = PartSidecar::read(sidecar);
    if (!found || found->url != url)
        return true;
    // The .part first: a sidecar left alone still marks the name as ours; a .part left alone would not.
    if (QFileInfo::exists(partPath(finalPath)) && !QFile::remove(partPath(finalPath)))
        return false;
    return QFile::remove(sidecar);
}

std::optional<QString> place(const QString &folder, const QString &fileName, int from, const void *owner,
                             PlaceFailure *failure)
{
    const QDir dir(folder);
    const QString part = partPath(dir.filePath(candidateName(fileName, from)));
    const auto fail = [failure](PlaceFailure::Step step, const file_commit::Result &result) {
        if (failure)
            *failure = {step, result.status == file_commit::Result::Status::OutOfSpace, result.error};
        return std::nullopt;
    };
    for (int n = from; n < kMaxCandidates; ++n) {
        const QString finalPath = dir.filePath(candidateName(fileName, n));
        if (n != from && (claimedByOther(finalPath, owner) || !nothingAt(finalPath)))
            continue;
        // A file that appears at the name at the last moment stays: the rename refuses to replace it.
        const file_commit::Result renamed = file_commit::renameNoReplace(part, finalPath);
        if (renamed.ok())
            return finalPath;
        if (renamed.status != file_commit::Result::Status::Exists)
            return fail(PlaceFailure::Step::Rename, renamed);   // the next name would fail the same way
    }
    return fail(PlaceFailure::Step::NoName, {file_commit::Result::Status::Exists, QStringLiteral("没有可用的文件名")});
}

bool claim(const QString &finalPath, const void *owner)
{
    const QMutexLocker lock(&gClaimsMutex);
    const QString key = claimKey(finalPath);
    if (const auto found = gClaims.constFind(key); found != gClaims.cend())
        return found.value() == owner;
    const QString path = lockPath(finalPath);
    if (foreignAtLock(path))
        return false;
    auto file = std::make_unique<QLockFile>(path);
    // Held for as long as a download runs, however long: only a holder that is gone (its process ID no
    // longer running, or running another program) makes a lock stale, never its age.
    file->setStaleLockTime(0);
    if (!file->tryLock(0))
        return false;
    dropClaim(owner);
    gClaims.insert(key, owner);
    gLocks[owner] = std::move(file);
    return true;
}

void release(const void *owner)
{
    const QMutexLocker lock(&gClaimsMutex);
    dropClaim(owner);
}

} // namespace partial_file
