#pragma once

// The file operations that finish a download, in plain C++ over Win32 with no Qt, like win32_system.h,
// so that the download engine can use them below the platform layer and they run in their own tests.

#include <string>

namespace win32 {

// Writes what the system still holds of the file's bytes to the disk (FlushFileBuffers). 0 when done,
// else the system's error code.
unsigned long flushFileToDisk(const std::wstring &path);

// Gives `from` the name `to` on the same volume (MoveFileExW). An existing file at `to` is never replaced
// and the file is never copied: a name that is taken fails with ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS,
// another volume with ERROR_NOT_SAME_DEVICE. 0 when done, else the system's error code.
unsigned long moveWithoutReplacing(const std::wstring &from, const std::wstring &to);

} // namespace win32
