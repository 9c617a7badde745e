// The Qt face of win32_files.h: converts paths and sorts the system's error codes.
#include "platform/file_commit_system.h"

#include "platform/win/win32_files.h"

#include <QDir>

#include <windows.h>

namespace file_commit {

namespace {

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Both codes for a name already taken become Exists, and both disk-full codes OutOfSpace, so
// callers can tell these from other failures without knowing Windows numbers. ERROR_SUCCESS gives
// the default Result, as on the POSIX side.
Result resultOf(unsigned long error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return {};
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return {Result::Status::Exists, qt_error_string(int(error))};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {Result::Status::OutOfSpace, qt_error_string(int(error))};
    default:
        return {Result::Status::Failed, qt_error_string(int(error))};
    }
}

} // namespace

Result systemFlush(const QString &path)
{
    return resultOf(win32::flushFileToDisk(nativePath(path)));
}

// A target that already exists comes back as an error code, which resultOf turns into Exists.
Result systemRename(const QString &from, const QString &to)
{
    return resultOf(win32::moveWithoutReplacing(nativePath(from), nativePath(to)));
}

} // namespace file_commit
