#include "platform/win/win32_files.h"

#include <windows.h>

namespace win32 {

unsigned long flushFileToDisk(const std::wstring &path)
{
    // FlushFileBuffers wants a handle that may write. Others may go on reading, writing or renaming: a
    // scanner's handle must not make the flush fail.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    const BOOL flushed = FlushFileBuffers(file);
    const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return error;
}

unsigned long moveWithoutReplacing(const std::wstring &from, const std::wstring &to)
{
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: a rename within the folder, or nothing.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return ERROR_SUCCESS;
    return GetLastError();
}

} // namespace win32
