#include "platform/win/console.h"

#include <windows.h>

#include <cstdio>

namespace win32 {

namespace {

bool leadsSomewhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

bool attachParentConsole()
{
    if (leadsSomewhere(STD_OUTPUT_HANDLE))
        return true;
    const bool errorLeadsSomewhere = leadsSomewhere(STD_ERROR_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    // The C runtime bound its streams at start-up, to nothing; bind them to the console now.
    const bool output = std::freopen("CONOUT$", "w", stdout) != nullptr;
    if (!errorLeadsSomewhere)
        std::freopen("CONOUT$", "w", stderr);
    return output;
}

} // namespace win32
