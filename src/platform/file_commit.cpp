/*
 * Each operation asks an optional process-wide hook first and goes on to the system call only when
 * that yields nullopt.
 */
#include "platform/file_commit.h"
#include "platform/file_commit_system.h"

#include <QMutex>
#include <QMutexLocker>

namespace file_commit {

namespace {

// Jobs may live on several threads.
QMutex gHookMutex;
Hook gHook;

std::optional<Result> askHook(const QString &step, const QStringList &paths)
{
    // Copied so that it runs outside the lock: QMutex is not recursive, and a hook that calls
    // setHook would deadlock.
    Hook hook;
    {
        const QMutexLocker lock(&gHookMutex);
        hook = gHook;
    }
    return hook ? hook(step, paths) : std::nullopt;
}

} // namespace

Result flushToDisk(const QString &path)
{
    if (std::optional<Result> answer = askHook(QStringLiteral("flush"), {path}))
        return *answer;
    return systemFlush(path);
}

Result renameNoReplace(const QString &from, const QString &to)
{
    if (std::optional<Result> answer = askHook(QStringLiteral("rename"), {from, to}))
        return *answer;
    return systemRename(from, to);
}

void setHook(Hook hook)
{
    // A call that has already copied the old hook may still run it after this returns.
    const QMutexLocker lock(&gHookMutex);
    gHook = std::move(hook);
}

} // namespace file_commit
