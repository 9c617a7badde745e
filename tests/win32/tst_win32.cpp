// The Win32 layer against a real Windows API (Wine here): each case is one process, named on the
// command line, so CTest lists them one by one. Behaviour is checked, not this machine's values.
#include "check.h"

#include "core/device/adapter_records.h"
#include "core/device/windows_text.h"
#include "platform/win/win32_files.h"
#include "platform/win/win32_system.h"
#include "platform/win/win_media.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

bool isFolder(const std::wstring &path)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so without the first
    // comparison a missing path would pass as a folder.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::wstring &path)
{
    // Not the plain opposite of isFolder(): for a missing path both return false.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void pumpMessages()
{
    MSG message;
    // PM_REMOVE takes the message off the queue, and the loop ends as soon as the queue is empty,
    // so this does not block.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps messages until `condition` holds or five seconds have passed.
bool waitFor(const std::function<bool()> &condition)
{
    const ULONGLONG deadline = GetTickCount64() + 5000;
    for (;;) {
        // Pumped before each look at the condition, because a window of this thread shows and
        // paints itself while its messages are handled.
        pumpMessages();
        if (condition())
            return true;
        // Checked after the condition, so the condition is tried at least once and once more after
        // the last sleep.
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(20);
    }
}

// A top-level window of a class of our own, painted in one colour.
HWND makeWindow(const wchar_t *title, DWORD style, COLORREF colour, RECT where)
{
    // The background brush belongs to the class, so each window gets a class of its own. The
    // counter keeps the names apart, as registering a name twice in one process fails.
    static int classes = 0;
    const std::wstring className = L"TorvaneTestWindow" + std::to_wstring(++classes);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    // Once the class is registered the system owns this brush, so it is not deleted here.
    windowClass.hbrBackground = CreateSolidBrush(colour);
    RegisterClassW(&windowClass);
    // The RECT holds edges, not a size: {50, 50, 450, 350} makes a window 400 wide and 300 high.
    // WS_EX_TOPMOST keeps ordinary windows from covering it.
    return CreateWindowExW(WS_EX_TOPMOST, className.c_str(), title, style, where.left, where.top,
                           where.right - where.left, where.bottom - where.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void knownFolders()
{
    for (const win32::KnownFolder folder : {win32::KnownFolder::Documents, win32::KnownFolder::Desktop}) {
        const std::optional<std::wstring> path = win32::knownFolder(folder);
        REQUIRE(path.has_value());
        CHECK(isFolder(*path));
    }
}

void adapterBuffer()
{
    const win32::AdapterBuffer buffer = win32::adapterInfo();
    // A machine without network adapters is a valid answer too, and the case then ends without
    // looking at the buffer.
    CHECK(buffer.status == ERROR_SUCCESS || buffer.status == ERROR_NO_DATA);
    if (buffer.status != ERROR_SUCCESS)
        return;
    REQUIRE(buffer.size >= adapter_records::kRecordSize);
    const std::vector<adapter_records::Record> records =
        adapter_records::walk(buffer.bytes.get(), buffer.size, buffer.address());
    CHECK(!records.empty());
    // The chain the system built is followed to its end: as many records as fit, none read twice.
    CHECK(records.size() <= buffer.size / adapter_records::kRecordSize);
    const std::optional<std::string> address = adapter_records::firstQualifyingAddress(records);
    // Having no qualifying address is allowed. Only the form of one that was found is checked.
    if (address) {
        // Six pairs of hex digits and five separators: 6 × 2 + 5 = 17.
        CHECK(address->size() == 17);
        CHECK(*address != "00:00:00:00:00:00");
    }
}

void machineGuid()
{
    const win32::RegistryText guid = win32::machineGuid();
    // The value may be missing from the registry, and that has to be reported as such and not as
    // some other error.
    CHECK(guid.status == ERROR_SUCCESS || guid.status == ERROR_FILE_NOT_FOUND);
    if (guid.status == ERROR_SUCCESS) {
        // A GUID without braces: 32 hex digits and 4 hyphens. The first group has 8 digits, so the
        // first hyphen is at index 8.
        CHECK(guid.value.size() == 36);
        CHECK(guid.value[8] == L'-');
    }
}

void raiseHiddenWindow()
{
    // Created without WS_VISIBLE, so it starts hidden, as the next check confirms.
    const HWND window = makeWindow(L"在线客服", WS_OVERLAPPEDWINDOW, RGB(255, 255, 255), {50, 50, 450, 350});
    REQUIRE(window != nullptr);
    CHECK(!IsWindowVisible(window));
    CHECK(win32::raiseWindow(L"在线客服"));
    // Waits with the message pump running, because the window belongs to this thread and may need
    // its messages handled before it shows.
    CHECK(waitFor([window] { return IsWindowVisible(window) != FALSE; }));
    CHECK(!win32::raiseWindow(L"没有这个窗口"));
    CHECK(win32::flashWindow(L"在线客服"));
    CHECK(!win32::flashWindow(L"没有这个窗口"));
    DestroyWindow(window);
}

// A 2 × 2 picture as the clipboard holds it: an info header, and rows from the bottom up, each padded
// to four bytes.
std::vector<std::uint8_t> dibBlock(int bitsPerPixel, DWORD compression)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitsPerPixel);
    header.biCompression = compression;
    // Rounds a row up to a multiple of four bytes. With 24 bits, two pixels take 6 bytes and (6 +
    // 3) / 4 * 4 gives 8; with 32 bits they take 8 and stay at 8.
    const std::size_t rowBytes = ((2 * std::size_t(bitsPerPixel) / 8) + 3) / 4 * 4;
    std::vector<std::uint8_t> block(sizeof(header));
    std::memcpy(block.data(), &header, sizeof(header));
    // With BI_BITFIELDS and this header size, three colour masks of four bytes stand between the
    // header and the pixels, which moves the pixels 12 bytes on.
    if (compression == BI_BITFIELDS) {
        const DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(masks);
        block.insert(block.end(), bytes, bytes + sizeof(masks));
    }
    // Both formats have 16 pixel bytes, 0x10 to 0x1F. They all differ, so pixels copied from a
    // wrong offset do not compare equal.
    for (std::size_t i = 0; i < rowBytes * 2; ++i)
        block.push_back(std::uint8_t(0x10 + i));
    return block;
}

bool putOnClipboard(HWND owner, const std::vector<std::uint8_t> &block)
{
    if (!OpenClipboard(owner))
        return false;
    // Empties the clipboard and makes the window its owner, which SetClipboardData needs.
    EmptyClipboard();
    // The clipboard takes movable memory, hence the lock to get a pointer and the unlock before it
    // is handed over.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    void *target = memory ? GlobalLock(memory) : nullptr;
    if (target) {
        std::memcpy(target, block.data(), block.size());
        GlobalUnlock(memory);
    }
    // On success the system owns the memory and it must not be freed here. On failure it is still
    // ours, and the next lines free it.
    const bool put = target && SetClipboardData(CF_DIB, memory);
    if (!put && memory)
        GlobalFree(memory);
    CloseClipboard();
    return put;
}

// Reads the lowest byte first, the byte order of BMP fields: 36 00 00 00 in hex gives 54. The
// caller makes sure that four bytes are there.
std::uint32_t readU32(const std::vector<std::uint8_t> &bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
           | std::uint32_t(bytes[at + 3]) << 24;
}

void clipboardDib()
{
    const HWND owner = makeWindow(L"clipboard owner", WS_OVERLAPPEDWINDOW, RGB(0, 0, 0), {0, 0, 100, 100});
    REQUIRE(owner != nullptr);
    struct Case
    {
        int bits;
        DWORD compression;
        // Where the pixels start in the BMP file: 14 bytes of file header and 40 of info header
        // make 54, and the 12 bytes of masks make 66.
        std::uint32_t pixelOffset;
    };
    for (const Case c : {Case{24, BI_RGB, 54}, Case{32, BI_BITFIELDS, 66}}) {
        const std::vector<std::uint8_t> block = dibBlock(c.bits, c.compression);
        REQUIRE(putOnClipboard(owner, block));
        CHECK(win_media::clipboardHasPicture());
        const win_media::ClipboardPicture picture = win_media::readClipboardPicture();
        CHECK(picture.error.empty());
        // The file is the clipboard block behind a 14-byte file header: the 24-bit block has 40 +
        // 16 = 56 bytes, so at least 70 are expected.
        REQUIRE(picture.bmp.size() >= block.size() + 14);
        CHECK(picture.bmp[0] == 'B' && picture.bmp[1] == 'M');
        // In the file header the total size is at byte 2 and the offset of the pixels at byte 10.
        CHECK(readU32(picture.bmp, 2) == picture.bmp.size());
        CHECK(readU32(picture.bmp, 10) == c.pixelOffset);
        // The pixel rows start where the header says, unchanged.
        const std::size_t pixels = c.pixelOffset - 14;
        // Keeps the comparison below inside the file. For 24 bits the pixels start at byte 40 of
        // the block, so 16 bytes are compared from byte 54 of the file.
        REQUIRE(picture.bmp.size() >= c.pixelOffset + (block.size() - pixels));
        CHECK(std::memcmp(picture.bmp.data() + c.pixelOffset, block.data() + pixels, block.size() - pixels) == 0);
        // The clipboard is free again for others.
        CHECK(OpenClipboard(owner));
        CloseClipboard();
    }
    DestroyWindow(owner);
}

void screenCapture()
{
    const HWND window = makeWindow(L"red", WS_POPUP | WS_VISIBLE, RGB(255, 0, 0), {100, 100, 300, 250});
    REQUIRE(window != nullptr);
    // Sends the paint message at once instead of leaving it until the queue is idle.
    UpdateWindow(window);
    std::optional<win_media::ScreenPixels> pixels;
    // Stores each capture in the outer variable, so the checks after the wait look at the last one
    // taken.
    const auto redAtCentre = [&pixels] {
        pixels = win_media::capturePrimaryScreen();
        if (!pixels || pixels->width < 300 || pixels->height < 250)
            return false;
        // The middle of the window {100, 100, 300, 250} is x 200, y 175. On a screen 1920 wide
        // that is byte (175 × 1920 + 200) × 4 = 1344800. The size check above keeps the index in
        // range.
        const std::size_t at = (std::size_t(175) * std::size_t(pixels->width) + 200) * 4;
        const std::uint8_t *p = pixels->rgba.data() + at;
        // Red first and alpha last. A capture that left blue first would show 0, 0, 255 here.
        return p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255;
    };
    // Repeated, because the window may not have reached the screen when the first capture is made.
    CHECK(waitFor(redAtCentre));
    REQUIRE(pixels.has_value());
    // The capture has to cover the whole primary screen in physical step with what the system
    // reports, four bytes to a pixel and no padding between rows.
    CHECK(pixels->width == GetSystemMetrics(SM_CXSCREEN));
    CHECK(pixels->rgba.size() == std::size_t(pixels->width) * std::size_t(pixels->height) * 4);
    DestroyWindow(window);
}

void playSoundMissingFile()
{
    // The sound module comes from the system folder; the call returns without waiting for a sound, and
    // with no default sound standing in for the missing file it plays nothing (which no test can hear).
    CHECK(win32::systemFunction(L"winmm.dll", "PlaySoundW") != nullptr);
    win32::playSound(L"C:\\no-such-folder\\no-such-sound.wav");
}

void systemPrograms()
{
    CHECK(isFolder(win32::systemDirectory()));
    CHECK(isFile(win32::cmdPath()));
    CHECK(isFile(win32::explorerPath()));
    // cmd runs its built-in ver command and exits, so real system text goes through both the
    // capture and the parser.
    const win32::Captured ver = win32::runCaptured(win32::cmdPath(), L"/c ver", 30000);
    CHECK(ver.started);
    CHECK(ver.finished);
    CHECK(ver.exitCode == 0);
    const std::string name = windows_text::windowsVersion(ver.output);
    // rfind with position 0 looks at the start only, so this means "begins with".
    CHECK(name.rfind("Windows ", 0) == 0);
    CHECK(name.find("(Build ") != std::string::npos);

    const win32::Captured missing =
        win32::runCaptured(win32::systemDirectory() + L"\\no-such-program.exe", L"", 1000);
    // A program that cannot be started is told by `started` and an error code, not by an exit
    // code.
    CHECK(!missing.started);
    CHECK(missing.error != 0);
}

// Every fixed drive with its free space, found drive letter by drive letter.
std::vector<win32::DriveSpace> fixedDrives()
{
    std::vector<win32::DriveSpace> drives;
    // Going from A to Z puts the list in letter order, which sameDrives() and the tie check in
    // largestFixedDrive() depend on.
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring root{letter, L':', L'\\'};
        ULARGE_INTEGER available{};
        // Drives of other kinds are passed over before their space is asked for, and a fixed drive
        // that gives no answer is left out. The figure is the space available to the calling user,
        // which a quota can make smaller than the total free space.
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED
            && GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
            drives.push_back({root, available.QuadPart});
    }
    return drives;
}

// Compares position by position, which works because both lists come in letter order.
bool sameDrives(const std::vector<win32::DriveSpace> &a, const std::vector<win32::DriveSpace> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].root != b[i].root || a[i].freeBytes != b[i].freeBytes)
            return false;
    return true;
}

void largestFixedDrive()
{
    // Free space moves while other programs write, so the answer is judged only when it stood still
    // around the call.
    std::vector<win32::DriveSpace> drives;
    std::optional<win32::DriveSpace> found;
    bool steady = false;
    // Each attempt reads the drives, asks for the answer and reads the drives again. Equal
    // readings before and after mean the answer can be judged by them, and the loop stops with
    // that set in the variables.
    for (int attempt = 0; attempt < 100 && !steady; ++attempt) {
        drives = fixedDrives();
        found = win32::largestFixedDrive();
        steady = sameDrives(drives, fixedDrives());
    }
    REQUIRE(steady);
    REQUIRE(!drives.empty());
    REQUIRE(found.has_value());
    CHECK(found->root.size() == 3 && found->root.substr(1) == L":\\");
    CHECK(GetDriveTypeW(found->root.c_str()) == DRIVE_FIXED);
    bool listed = false;
    // Equal space goes to the earlier letter. With C: and D: both at 100, choosing C: passes,
    // while choosing D: fails, as 100 < 100 is false for C:. The chosen drive itself takes the
    // second branch, where equal is allowed.
    for (const win32::DriveSpace &drive : drives) {
        listed = listed || (drive.root == found->root && drive.freeBytes == found->freeBytes);
        // Before the chosen drive in letter order, only smaller ones; after it, none larger.
        if (drive.root < found->root)
            CHECK(drive.freeBytes < found->freeBytes);
        else
            CHECK(drive.freeBytes <= found->freeBytes);
    }
    CHECK(listed);
}

// Must differ from the program's other exit codes: 0 for success, 1 for a failed check and 2 for
// wrong usage.
constexpr int kInheritedExitCode = 3;

// Volume serial number and file index name the file itself, so two processes can compare what
// their handles refer to. A handle that is not a disk file gives an empty text, which matches no
// real identity.
std::wstring fileIdentity(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info))
        return L"";
    return std::to_wstring(info.dwVolumeSerialNumber) + L"-" + std::to_wstring(info.nFileIndexHigh) + L"-"
           + std::to_wstring(info.nFileIndexLow);
}

// Run as a child: whether the handle value on the command line names the parent's file here. The value
// alone proves nothing, since the child's own handles reuse the same small numbers.
int reportHandle(const wchar_t *value, const wchar_t *identity)
{
    // The parent wrote the handle value as a decimal number, so it is read back in base 10.
    const auto handle = reinterpret_cast<HANDLE>(std::uintptr_t(std::wcstoull(value, nullptr, 10)));
    DWORD flags = 0;
    const char *state = "absent";
    // Fails when this process has no handle of that value, and the state then stays "absent".
    // Otherwise the identity decides whether it is the parent's file or something else.
    if (GetHandleInformation(handle, &flags))
        state = fileIdentity(handle) == identity ? "inherited" : "other";
    std::printf("handle %s\n", state);
    std::fflush(stdout);
    // The exit code repeats the finding for the control child, whose output nobody reads.
    return std::strcmp(state, "inherited") == 0 ? kInheritedExitCode : 0;
}

std::wstring ownPath()
{
    // Large enough for the longest path Windows allows. The length returned leaves out the
    // terminator, so the text is cut exactly there.
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    return std::wstring(path.data(), length);
}

void childInheritsOnlyItsPipe()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    REQUIRE(GetTempPathW(MAX_PATH + 1, folder) > 0);
    // With 0 as its number the call picks a free name and creates the file, so CREATE_ALWAYS below
    // opens a file that is already there.
    REQUIRE(GetTempFileNameW(folder, L"tvn", 0, name) != 0);
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    // Makes the handle inheritable. Without this the captured child could not see the file in any
    // case, and the test would prove nothing.
    inherit.bInheritHandle = TRUE;
    // The file is deleted when its last handle closes, so no separate clean-up is needed, even
    // when a REQUIRE ends the case early.
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    const std::wstring identity = fileIdentity(file);
    CHECK(!identity.empty());
    const std::wstring program = ownPath();
    const std::wstring arguments =
        L"reportHandle " + std::to_wstring(reinterpret_cast<std::uintptr_t>(file)) + L" " + identity;

    // Control: a child started the ordinary way, inheriting every inheritable handle, does see the file.
    // Its report goes nowhere; its exit code says it.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    // The TRUE lets the child inherit handles. The command line is passed as writable memory,
    // because CreateProcessW may change it in place.
    REQUIRE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &startup, &process));
    CloseHandle(process.hThread);
    DWORD controlExit = 0;
    // The exit code means something only after the child has ended, so the wait comes first.
    CHECK(WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0);
    CHECK(GetExitCodeProcess(process.hProcess, &controlExit) && controlExit == kInheritedExitCode);
    CloseHandle(process.hProcess);

    // The captured child: its pipe arrives, the file does not.
    const int failuresBefore = check::failures;
    const win32::Captured captured = win32::runCaptured(program, arguments, 30000);
    CHECK(captured.started);
    CHECK(captured.finished);
    CHECK(captured.exitCode == 0);
    // Either report will do: the number may be unused in the child, or it may belong to a handle
    // of the child's own.
    CHECK(captured.output.rfind("handle absent", 0) == 0 || captured.output.rfind("handle other", 0) == 0);
    if (check::failures != failuresBefore)
        std::fprintf(stderr, "the child wrote: %s\n", captured.output.c_str());
    // Kept open until both children are done: the handle value they were given stands for this
    // file only while it is open.
    CloseHandle(file);
}

bool writeBytes(const std::wstring &path, const std::string &bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A write that stored fewer bytes than asked counts as failed.
    return ok && written == bytes.size();
}

std::string readBytes(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The texts in brackets stand for a failure and equal none of the contents expected below, so
    // a comparison simply fails. At most 256 bytes are read, enough for the short texts used here.
    if (file == INVALID_HANDLE_VALUE)
        return "(none)";
    char buffer[256] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return ok ? std::string(buffer, read) : "(unreadable)";
}

// A finished download: flushed, then renamed only onto a free name, never over someone's file.
void commitWithoutReplacing()
{
    wchar_t temp[MAX_PATH + 1] = {};
    REQUIRE(GetTempPathW(MAX_PATH + 1, temp) > 0);
    // The process id keeps runs at the same time apart. A folder left over under the same name
    // makes the next line stop the case.
    const std::wstring folder = std::wstring(temp) + L"tvn-commit-" + std::to_wstring(GetCurrentProcessId());
    REQUIRE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring part = folder + L"\\setup.exe.part";
    const std::wstring taken = folder + L"\\setup.exe";
    const std::wstring spare = folder + L"\\setup (1).exe";
    // The two files differ in content, so reading them back shows which one ended up under which
    // name.
    REQUIRE(writeBytes(part, "the download"));
    REQUIRE(writeBytes(taken, "someone else's"));

    CHECK(win32::flushFileToDisk(part) == ERROR_SUCCESS);
    CHECK(win32::flushFileToDisk(folder + L"\\gone.part") != ERROR_SUCCESS);
    const unsigned long clash = win32::moveWithoutReplacing(part, taken);
    // Either code says that the name is taken. The two reads that follow show that the refused
    // move changed neither file.
    CHECK(clash == ERROR_ALREADY_EXISTS || clash == ERROR_FILE_EXISTS);
    CHECK(readBytes(taken) == "someone else's");
    CHECK(readBytes(part) == "the download");
    // Moves the same file that was just refused, so a clash leaves the download usable under
    // another name.
    CHECK(win32::moveWithoutReplacing(part, spare) == ERROR_SUCCESS);
    CHECK(readBytes(spare) == "the download");
    CHECK(!isFile(part));

    // RemoveDirectoryW removes only an empty folder, so the two files left in it go first.
    DeleteFileW(taken.c_str());
    DeleteFileW(spare.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // A case must be entered here under the name given on the command line, or it cannot be run.
    const std::map<std::wstring, void (*)()> cases{
        {L"knownFolders", knownFolders},
        {L"adapterBuffer", adapterBuffer},
        {L"machineGuid", machineGuid},
        {L"raiseHiddenWindow", raiseHiddenWindow},
        {L"clipboardDib", clipboardDib},
        {L"screenCapture", screenCapture},
        {L"playSoundMissingFile", playSoundMissingFile},
        {L"systemPrograms", systemPrograms},
        {L"largestFixedDrive", largestFixedDrive},
        {L"childInheritsOnlyItsPipe", childInheritsOnlyItsPipe},
        {L"commitWithoutReplacing", commitWithoutReplacing},
    };
    // The child started by childInheritsOnlyItsPipe() comes in here. It is handled before the
    // usage check, which accepts exactly one argument.
    if (argc == 4 && std::wstring(argv[1]) == L"reportHandle")
        return reportHandle(argv[2], argv[3]);
    // Looks the name up first, because at() below throws for one that is not in the map.
    if (argc != 2 || !cases.count(argv[1])) {
        std::fprintf(stderr, "usage: tst_win32 CASE\n");
        return 2;
    }
    cases.at(argv[1])();
    return check::failures == 0 ? 0 : 1;
}
