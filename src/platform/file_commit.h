#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How a finished download gets its name: its bytes made durable first, then a rename that never
// replaces a file and never copies, so that the final name holds the whole file or nothing, even after
// a power cut. The one part of the platform layer below core, since the download engine needs it;
// posix/ and win/ hold the system calls.
namespace file_commit {

struct Result
{
    enum class Status {
        Done,
        Exists,       // the rename's target name is taken; nothing changed
        OutOfSpace,   // the disk (or the user's quota) is full
        Failed,
    };
    Status status = Status::Done;
    QString error;   // the system's words when not Done

    bool ok() const { return status == Status::Done; }
};

// Writes what the system still holds of the file's bytes to the disk (fdatasync, FlushFileBuffers).
Result flushToDisk(const QString &path);

// Gives `from` the name `to` in the same folder. Linux: renameat2 with RENAME_NOREPLACE, or, where the
// file system refuses that, a hard link then the old name removed; Windows: MoveFileExW without
// replacing or copying.
Result renameNoReplace(const QString &from, const QString &to);

// Tests see every call before the system does, in order ("flush" with the path, "rename" with both), and
// may answer in its place; nullopt lets the system act. An empty function removes the hook.
using Hook = std::function<std::optional<Result>(const QString &step, const QStringList &paths)>;
void setHook(Hook hook);

} // namespace file_commit
