#include "platform/file_commit_system.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

namespace file_commit {

namespace {

Result failure(int error)
{
    const bool full = error == ENOSPC || error == EDQUOT;
    return {full ? Result::Status::OutOfSpace : Result::Status::Failed, qt_error_string(error)};
}

int renameWithoutReplacing(const char *from, const char *to)
{
#if defined(__linux__) && defined(SYS_renameat2)
    // Called directly: older C libraries have no wrapper for it.
    return int(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

Result systemFlush(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(errno);
#if defined(__linux__)
    // The data and what is needed to read it back (the size), not the access times.
    int synced = ::fdatasync(fd);
#else
    int synced = ::fsync(fd);
#endif
    const int error = synced == 0 ? 0 : errno;
    ::close(fd);
    // EINVAL: a file that cannot be synchronised at all (a device, a pipe); there is nothing to wait for.
    if (synced != 0 && error != EINVAL)
        return failure(error);
    return {};
}

Result systemRename(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (renameWithoutReplacing(source.constData(), target.constData()) == 0)
        return {};
    if (errno == EEXIST)
        return {Result::Status::Exists, qt_error_string(EEXIST)};
    // Some file systems (network shares, some FUSE ones) do not know the flag: a hard link cannot
    // replace a file either. Anything else is the real reason.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return failure(errno);
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST)
            return {Result::Status::Exists, qt_error_string(EEXIST)};
        return failure(errno);
    }
    if (::unlink(source.constData()) != 0) {
        // Two names for one file would leave a .part nobody owns; the new name, just made, goes again.
        const int error = errno;
        ::unlink(target.constData());
        return failure(error);
    }
    return {};
}

} // namespace file_commit
