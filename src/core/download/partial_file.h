#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The files a download keeps beside its target until the target is complete: "NAME.part" with the
// bytes so far, "NAME.part.json", the sidecar that says whose they are, and, while a job holds the name,
// "NAME.part.lock", which tells other running programs that the .part has a writer. A file counts as a
// download's own only through its sidecar (the lock only through the lock file format of QLockFile);
// everything else in the folder belongs to someone else and is never written, truncated, renamed or
// deleted.
struct PartSidecar
{
    QString url;             // the address the bytes came from
    qint64 size = 0;         // the whole file's size as the server last gave it; 0 when it gave none
    QByteArray etag;         // the validators of the bytes in the .part, as the server sent them
    QByteArray lastModified;
    // A file fetched in segments: the ranges still to come, each from `at` up to (not including) `end`,
    // every byte before `at` on the disk. Empty for a file fetched in one stream, whose bytes are the
    // .part's leading ones. Ranges once written stay listed (at == end) until the file is complete.
    struct Segment
    {
        qint64 at = 0;
        qint64 end = 0;
        bool operator==(const Segment &) const = default;
    };
    QList<Segment> segments;

    // What If-Range carries: the ETag when there is one, else the Last-Modified date; empty when neither.
    QByteArray validator() const;

    // nullopt when absent, unreadable or not a sidecar.
    static std::optional<PartSidecar> read(const QString &path);
    // Replaces the file as a whole (QSaveFile); false with `error` set when that failed.
    bool write(const QString &path, QString *error) const;

    bool operator==(const PartSidecar &) const = default;
};

namespace partial_file {

QString partPath(const QString &finalPath);      // finalPath + ".part"
QString sidecarPath(const QString &finalPath);   // finalPath + ".part.json"
QString lockPath(const QString &finalPath);      // finalPath + ".part.lock"

// The n-th name to try for fileName: itself for 0, then "NAME (n).ext" ("NAME (n)" without an extension).
QString candidateName(const QString &fileName, int n);
// How many names are tried before giving up.
constexpr int kMaxCandidates = 1000;

// The outcome of looking for the name a download may use.
struct Choice
{
    enum class Kind {
        Complete,   // a file of exactly the expected size is already there: nothing to fetch, unless a
                    // known digest says otherwise (the caller checks; then it chooses again after it)
        Use,        // the download's own .part (or a free name) at `finalPath`
        NoName,     // every candidate is taken
    };
    Kind kind = Kind::NoName;
    QString finalPath;
    int candidate = 0;
    // Final paths passed over on the way because another running program holds their lock.
    QStringList heldElsewhere;
};

// Goes through the candidate names of fileName in folder, from candidate `from` on, for the download of
// url (expectedSize 0: unknown) and claims the one chosen for `owner`. A candidate is passed over when a
// file of another size (or of unknown expected size) sits at the final name, when its .part has no
// sidecar or one for another URL, when a file that is no sidecar sits at the sidecar's name, when
// another owner in this process has claimed it, or when its lock is held by a live process or is no
// lock file at all. A sidecar alone, without its .part, does not hold a name.
Choice choose(const QString &folder, const QString &fileName, const QString &url, qint64 expectedSize,
              const void *owner, int from = 0);

// Whether the files at finalPath are the download's own: a .part with a sidecar for url, or no .part
// and either no sidecar or a leftover sidecar (any URL) that the download may replace.
bool isOwn(const QString &finalPath, const QString &url);

// Deletes the .part and the sidecar at finalPath when the sidecar names url; files of anyone else stay.
// False only when a file of ours could not be removed (still open elsewhere), so the caller may try again.
bool discard(const QString &finalPath, const QString &url);

// Why place() left the .part where it was.
struct PlaceFailure
{
    enum class Step {
        Rename,   // the system refused the new name
        NoName,   // every candidate is taken
    };
    Step step = Step::NoName;
    bool outOfSpace = false;   // the disk is full
    QString detail;            // the system's words
};

// Moves the complete .part of candidate `from` to its final name, or, when that name has been taken
// meanwhile, to the next free candidate (nothing at the final name, no .part or sidecar). The caller has
// flushed its bytes to the disk (file_commit::flushToDisk) after the last write, so that the final name
// never holds a file a power cut could still empty; the rename never replaces an existing file and
// never copies. The final path on success; nullopt with `failure`
// set otherwise, the .part untouched.
std::optional<QString> place(const QString &folder, const QString &fileName, int from, const void *owner,
                             PlaceFailure *failure);

// Marks a final path as in use by one owner, so that two downloads never share a .part: in this process,
// and for other processes through the lock at lockPath(finalPath), held until release(). A lock left by
// a process that is gone is taken over. False, with nothing claimed, when another owner here or a live
// process elsewhere holds the name, or when something that is no lock file sits at the lock's name.
// Claiming a second path releases the owner's first.
bool claim(const QString &finalPath, const void *owner);
// Gives up the owner's claim and deletes its lock file.
void release(const void *owner);

} // namespace partial_file
