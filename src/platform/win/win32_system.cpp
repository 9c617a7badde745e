/*
 * Gives the program its Windows services: system paths, shell folders, adapter and registry data,
 * window lookup, drive choice, child processes and sounds. Functions of shell32, ole32, iphlpapi,
 * advapi32 and winmm are looked up at run time through systemFunction and kept in function-local
 * statics, so a lookup that failed stays null until the process ends. Failures come back as empty
 * values, false or a status code. Programs are started in two ways: startDetached launches
 * Explorer and lets go of it, while runCaptured feeds a child's output through a pipe under a
 * deadline. Small guard structs release handles on early returns.
 */
#include "platform/win/win32_system.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace win32 {

namespace {

// FOLDERID_Documents and FOLDERID_Desktop.
constexpr GUID kDocumentsId = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
constexpr GUID kDesktopId = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

constexpr DWORD kRrfRtAny = 0x0000ffff;
constexpr DWORD kRrfNoExpand = 0x10000000;
constexpr int kSwRestore = 9;
constexpr DWORD kSndAsyncNoDefaultFilename = 0x20003;   // SND_ASYNC | SND_NODEFAULT | SND_FILENAME
constexpr DWORD kFlashAll = 3;                          // caption and taskbar button
constexpr DWORD kFlashTimerNoFg = 12;                   // until the window comes to the foreground
constexpr UINT kFlashCount = 4;

// The cast is unchecked: `Function` must match the export's real signature and calling convention.
// Null stays null, so callers test the result before calling.
template <typename Function>
Function bind(const wchar_t *library, const char *name)
{
    return reinterpret_cast<Function>(systemFunction(library, name));
}

// Both getters return the length without the terminator when the path fits, but the needed size
// with it when it does not. With 261 characters of room, a 300-character path first returns 301;
// the buffer grows to 302 and the second call returns 300. A failure returns 0 and gives an empty
// string.
std::wstring folderOf(UINT(WINAPI *get)(LPWSTR, UINT))
{
    std::vector<wchar_t> buffer(MAX_PATH + 1, L'\0');
    UINT length = get(buffer.data(), UINT(buffer.size()));
    if (length >= buffer.size()) {
        buffer.assign(length + 1, L'\0');
        length = get(buffer.data(), UINT(buffer.size()));
    }
    return length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

struct HandleCloser
{
    HANDLE handle = nullptr;
    ~HandleCloser()
    {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, CreatePipe leaves null; neither may
        // be closed. The struct can be copied, but a copy would close the same handle twice.
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// The attribute list of a child's start; deleted before its storage goes.
struct AttributeList
{
    std::unique_ptr<unsigned char[]> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    ~AttributeList()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
    }
};

// Of the inheritable handles, only `handles` reach the child. The list keeps a pointer to the array, not
// a copy, so the array must live until the process is created; a handle listed twice can fail the start.
bool inheritOnly(AttributeList &attributes, HANDLE *handles, std::size_t count)
{
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);   // fails by design, giving the size
    if (size == 0)
        return false;
    attributes.storage = std::make_unique<unsigned char[]>(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return false;
    // Recorded only after initialisation succeeded, so the destructor never deletes a list that
    // was not set up. If the update below fails, the caller's object still cleans up.
    attributes.list = list;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                     nullptr, nullptr)
        != FALSE;
}

// Explorer needs none of our handles, so it inherits none.
bool startDetached(const std::wstring &program, const std::wstring &arguments)
{
    // CreateProcessW may write into the command line, so it needs a mutable string of its own. The
    // quotes keep a program path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Closing these handles does not end the process; it only gives up our hold on it. True
    // therefore means started, not that Explorer showed anything.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

// A module loaded here is never freed, which keeps the function pointers that callers hold in
// statics valid.
void *systemFunction(const wchar_t *library, const char *name)
{
    HMODULE module = GetModuleHandleW(library);
    if (!module)
        module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
}

std::wstring systemDirectory()
{
    return folderOf(GetSystemDirectoryW);
}

std::wstring windowsDirectory()
{
    return folderOf(GetWindowsDirectoryW);
}

std::wstring cmdPath()
{
    return systemDirectory() + L"\\cmd.exe";
}

std::wstring explorerPath()
{
    return windowsDirectory() + L"\\explorer.exe";
}

std::optional<std::wstring> knownFolder(KnownFolder folder)
{
    using GetPath = HRESULT(WINAPI *)(const GUID &, DWORD, HANDLE, PWSTR *);
    using FreeMemory = void(WINAPI *)(LPVOID);
    static const auto getPath = bind<GetPath>(L"shell32.dll", "SHGetKnownFolderPath");
    static const auto freeMemory = bind<FreeMemory>(L"ole32.dll", "CoTaskMemFree");
    if (!getPath || !freeMemory)
        return std::nullopt;
    PWSTR path = nullptr;
    // Any value other than Documents selects the Desktop.
    const HRESULT result = getPath(folder == KnownFolder::Documents ? kDocumentsId : kDesktopId, 0, nullptr, &path);
    // The shell may hand back memory even with a failure; it is ours to free either way.
    std::optional<std::wstring> found;
    if (SUCCEEDED(result) && path)
        found = std::wstring(path);
    // The path has been copied into `found` by now. CoTaskMemFree accepts null, so no check is
    // needed.
    freeMemory(path);
    return found;
}

AdapterBuffer adapterInfo()
{
    using GetAdaptersInfo = ULONG(WINAPI *)(void *, PULONG);
    static const auto getAdaptersInfo = bind<GetAdaptersInfo>(L"iphlpapi.dll", "GetAdaptersInfo");
    AdapterBuffer buffer;
    if (!getAdaptersInfo) {
        buffer.status = ERROR_PROC_NOT_FOUND;
        return buffer;
    }
    // The first call only learns the size; its status (buffer overflow) is expected.
    ULONG size = 0;
    getAdaptersInfo(nullptr, &size);
    // Returns status 0 with no bytes, so a caller must test `bytes` as well as the status.
    if (size == 0)
        return buffer;
    buffer.bytes = std::make_unique<std::uint8_t[]>(size);   // value-initialised: zeroed
    buffer.size = size;
    // The list can grow between the two calls; the fill then fails, and the buffer is dropped
    // below so that no half-filled chain gets out. On success the records link by absolute
    // address, which holds because moving the result moves only the pointer, not the bytes.
    buffer.status = getAdaptersInfo(buffer.bytes.get(), &size);
    if (buffer.status != ERROR_SUCCESS) {
        buffer.bytes.reset();
        buffer.size = 0;
    }
    return buffer;
}

RegistryText machineGuid()
{
    using OpenKey = LONG(WINAPI *)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    using GetValue = LONG(WINAPI *)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
    using CloseKey = LONG(WINAPI *)(HKEY);
    static const auto openKey = bind<OpenKey>(L"advapi32.dll", "RegOpenKeyExW");
    static const auto getValue = bind<GetValue>(L"advapi32.dll", "RegGetValueW");
    static const auto closeKey = bind<CloseKey>(L"advapi32.dll", "RegCloseKey");
    RegistryText text;
    if (!openKey || !getValue || !closeKey) {
        text.status = ERROR_PROC_NOT_FOUND;
        text.step = "advapi32";
        return text;
    }
    HKEY key = nullptr;
    // KEY_WOW64_64KEY makes a 32-bit build read the 64-bit view of the registry instead of being
    // redirected to its own.
    text.status = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (text.status != ERROR_SUCCESS) {
        text.step = "RegOpenKeyExW";
        return text;
    }
    DWORD type = 0;
    DWORD size = 0;
    // With no data pointer this only yields the size, in bytes. For 74 bytes the buffer below gets
    // 74 / 2 + 1 = 38 characters.
    text.status = getValue(key, nullptr, L"MachineGuid", kRrfRtAny | kRrfNoExpand, &type, nullptr, &size);
    if (text.status == ERROR_SUCCESS && size > 0) {
        // Room for a terminator the stored value may lack; zeroed, so it is there either way.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        text.status = getValue(key, nullptr, L"MachineGuid", kRrfRtAny | kRrfNoExpand, &type, data.data(), &size);
        const bool isText = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK;
        // A value of another type leaves `value` empty while the status stays 0, the same result
        // as an empty text.
        if (text.status == ERROR_SUCCESS && isText)
            text.value = std::wstring(data.data());
    }
    if (text.status != ERROR_SUCCESS)
        text.step = "RegGetValueW";
    closeKey(key);
    return text;
}

namespace {

// The file name of a program, without its folder, in lower case; "" when it cannot be read.
std::wstring programName(const std::wstring &path)
{
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // kept. "C:\Apps\Shop.EXE" becomes "shop.exe"; lower case lets two spellings of one program
    // compare equal.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    for (wchar_t &c : name)
        c = wchar_t(towlower(c));
    return name;
}

std::wstring processProgramName(DWORD processId)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    std::vector<wchar_t> path(32768);
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator.
    DWORD size = DWORD(path.size());
    const bool read = QueryFullProcessImageNameW(process, 0, path.data(), &size) != FALSE;
    CloseHandle(process);
    return read ? programName(std::wstring(path.data(), size)) : std::wstring();
}

// Carries the search through EnumWindows as its LPARAM. `title` is borrowed from the caller and
// must outlive the enumeration.
struct WindowSearch
{
    const std::wstring *title;
    std::wstring program;
    HWND found = nullptr;
};

BOOL CALLBACK considerWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<WindowSearch *>(parameter);
    // Room for the terminator and one character more, so that a longer title is not cut down to a
    // match. For "Chat" the buffer holds 6 and reads at most 5 characters: "Chat room" arrives as
    // "Chat " and differs.
    std::vector<wchar_t> text(search->title->size() + 2);
    const int length = GetWindowTextW(window, text.data(), int(text.size()));
    if (length < 0 || std::wstring(text.data(), size_t(length)) != *search->title)
        return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Checked after the title, since it has to open the process. TRUE goes on to the next window,
    // FALSE ends the enumeration.
    if (processProgramName(processId) != search->program)
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

bool raiseWindow(const std::wstring &title)
{
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    WindowSearch search{&title, programName(std::wstring(self.data(), length))};
    // The return value is no use here: EnumWindows also returns FALSE when the callback stops it
    // on a match. `found` tells the outcome.
    EnumWindows(considerWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return false;
    ShowWindow(search.found, kSwRestore);
    SetForegroundWindow(search.found);
    return true;
}

std::optional<DriveSpace> largestFixedDrive()
{
    // A drive without its medium fails the call instead of asking the user to insert a disk.
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != FALSE;
    std::optional<DriveSpace> largest;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A:, bit 2 for C:. Should GetLogicalDrives fail, it returns 0 and no
        // drive is tried.
        if (!(drives & (DWORD(1) << letter)))
            continue;
        const std::wstring root{wchar_t(L'A' + letter), L':', L'\\'};
        if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
            continue;
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
            continue;
        // The strict comparison keeps the earlier letter among equals, and `!largest` lets even a
        // full drive count when it is the first.
        if (!largest || available.QuadPart > largest->freeBytes)
            largest = DriveSpace{root, available.QuadPart};
    }
    // Without this condition a failed call above would have us set mode 0 in place of the thread's
    // own.
    if (modeSet)
        SetThreadErrorMode(previousMode, nullptr);
    return largest;
}

Captured runCaptured(const std::wstring &program, const std::wstring &arguments, unsigned long timeoutMs)
{
    Captured captured;
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HandleCloser readEnd;
    HandleCloser writeEnd;
    if (!CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 0)) {
        captured.error = GetLastError();
        return captured;
    }
    // The child's ends must be inheritable to be listed for it, but the handle list keeps them from any
    // other child we start; the read end is ours alone.
    SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
    HandleCloser nul;
    // A child that reads its standard input gets the end of the file at once instead of waiting
    // for input.
    nul.handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul.handle == INVALID_HANDLE_VALUE)
        nul.handle = nullptr;

    // Standard output and error share the write end, yet it is listed once. NUL comes last so that
    // a count of 1 leaves it out when it could not be opened.
    HANDLE inherited[2] = {writeEnd.handle, nul.handle};
    AttributeList attributes;
    if (!inheritOnly(attributes, inherited, nul.handle ? 2 : 1)) {
        captured.error = GetLastError();
        return captured;
    }
    STARTUPINFOEXW startup{};
    // The size of the extended structure, not of the inner one, goes with
    // EXTENDED_STARTUPINFO_PRESENT.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.handle;
    startup.StartupInfo.hStdOutput = writeEnd.handle;
    startup.StartupInfo.hStdError = writeEnd.handle;
    startup.lpAttributeList = attributes.list;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &process)) {
        captured.error = GetLastError();
        return captured;
    }
    captured.started = true;
    HandleCloser processHandle{process.hProcess};
    CloseHandle(process.hThread);
    // Our copy of the child's end must go, or reading never sees the end of its output.
    CloseHandle(writeEnd.handle);
    writeEnd.handle = nullptr;

    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    char chunk[4096];
    for (;;) {
        DWORD available = 0;
        // Peeking first matters because ReadFile on an empty pipe would block, past the deadline
        // if need be.
        if (!PeekNamedPipe(readEnd.handle, nullptr, 0, nullptr, &available, nullptr))
            break;   // the child closed its end: all output is in
        if (available > 0) {
            DWORD read = 0;
            if (!ReadFile(readEnd.handle, chunk, DWORD(sizeof(chunk)), &read, nullptr) || read == 0)
                break;
            captured.output.append(chunk, read);
            continue;
        }
        if (GetTickCount64() >= deadline)
            break;
        // Waits up to 20 ms before the next look, less if the child exits. Output it left in the
        // pipe is still read by the following rounds.
        WaitForSingleObject(process.hProcess, 20);
    }
    // A child can close its output before it exits, so it gets the rest of the time to end: with a
    // 20000 ms limit and the pipe closed after 300 ms, about 19700 ms. Past the deadline, 0 merely
    // asks whether it has ended.
    const DWORD remaining = GetTickCount64() >= deadline ? 0 : DWORD(deadline - GetTickCount64());
    if (WaitForSingleObject(process.hProcess, remaining) == WAIT_OBJECT_0) {
        captured.finished = true;
        GetExitCodeProcess(process.hProcess, &captured.exitCode);
    } else {
        // Ends the child itself, not processes it started. `finished` stays false and the output
        // read so far is kept.
        TerminateProcess(process.hProcess, 1);
    }
    return captured;
}

bool showFolder(const std::wstring &folder)
{
    return startDetached(explorerPath(), L"\"" + folder + L"\"");
}

bool showFileInFolder(const std::wstring &file)
{
    // The switch stays outside the quotes, as in /select,"D:\My Files\a.zip".
    return startDetached(explorerPath(), L"/select,\"" + file + L"\"");
}

bool playSound(const std::wstring &path)
{
    using PlaySound = BOOL(WINAPI *)(LPCWSTR, HMODULE, DWORD);
    static const auto play = bind<PlaySound>(L"winmm.dll", "PlaySoundW");
    return play && play(path.c_str(), nullptr, kSndAsyncNoDefaultFilename);
}

bool flashWindow(const std::wstring &title)
{
    // Here the title alone decides, whichever program owns the window.
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (!window)
        return false;
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = window;
    info.dwFlags = kFlashAll | kFlashTimerNoFg;
    info.uCount = kFlashCount;
    info.dwTimeout = 0;
    // The return value tells the window's state before the call, not success, so it is not used.
    FlashWindowEx(&info);
    return true;
}

} // namespace win32
