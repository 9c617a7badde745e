#pragma once

// The Windows facilities Torvane uses, in plain C++17 over Win32 with no Qt, so that they cross-compile
// and run in their own tests. The Qt side (win_platform.cpp, attention_win.cpp) only converts types.
// System DLLs and programs are always taken from the system folders, never from the search path, so a
// file placed beside the program or in the working folder is never loaded or run in their place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace win32 {

// A function of a system DLL, loaded from System32 only; null when either is missing.
void *systemFunction(const wchar_t *library, const char *name);

std::wstring systemDirectory();    // e.g. C:\Windows\System32
std::wstring windowsDirectory();   // e.g. C:\Windows
std::wstring cmdPath();            // System32\cmd.exe
std::wstring explorerPath();       // Windows\explorer.exe

enum class KnownFolder { Documents, Desktop };
// The shell's path of the folder; none when the shell does not know it.
std::optional<std::wstring> knownFolder(KnownFolder folder);

// The adapter list exactly as GetAdaptersInfo fills it: a chain of records whose links are addresses
// inside `bytes`. Zeroed when allocated; freed with the object.
struct AdapterBuffer
{
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    unsigned long status = 0;   // of the filling call; 0 is success
    std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(bytes.get()); }
};
AdapterBuffer adapterInfo();

// HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid as stored (REG_SZ, REG_EXPAND_SZ unexpanded, or
// REG_LINK). `status` is the registry's code: 0 read, 2 (not found) means the machine has none.
struct RegistryText
{
    std::wstring value;
    long status = 0;
    const char *step = "";   // the call that failed
};
RegistryText machineGuid();

// The top-level window titled `title` of a process of this same program, restored and brought
// to the front; false when there is none. A title alone could be a folder of the same name in Explorer.
bool raiseWindow(const std::wstring &title);

// A fixed drive's root, such as L"D:\\", and the bytes free there for this user (quotas counted).
struct DriveSpace
{
    std::wstring root;
    std::uint64_t freeBytes = 0;
};
// The fixed drive with the most free space: no network share, removable or optical drive. Among equals
// the first in letter order wins; a drive whose free space cannot be read is passed over; none when no
// drive qualifies. A sleeping disk may take seconds to answer.
std::optional<DriveSpace> largestFixedDrive();

// Runs a program by its full path and waits at most `timeoutMs` for it; its standard output as bytes.
// The child inherits its own standard handles and nothing else of ours.
struct Captured
{
    bool started = false;
    bool finished = false;     // false: still running at the time-out (it was then ended)
    unsigned long exitCode = 0;
    std::string output;
    unsigned long error = 0;   // GetLastError of a start that failed
};
Captured runCaptured(const std::wstring &program, const std::wstring &arguments, unsigned long timeoutMs);

// Explorer showing `folder`, or the folder of `file` with the file selected. Started on its own; false
// when it could not be started.
bool showFolder(const std::wstring &folder);
bool showFileInFolder(const std::wstring &file);

// A WAV file played once, asynchronously, with no default sound when it is missing; false when the
// sound module is missing or the file could not be played.
bool playSound(const std::wstring &path);

// The window titled `title` flashes (caption and taskbar button) until it comes to the foreground;
// false when there is no such window.
bool flashWindow(const std::wstring &title);

} // namespace win32
