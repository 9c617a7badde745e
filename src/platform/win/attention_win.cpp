#include "platform/attention.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace attention {

namespace {

// Bound at first use and kept for the life of the process.
using PlaySoundFunction = BOOL(WINAPI *)(LPCWSTR sound, HMODULE module, DWORD flags);
using FindWindowFunction = HWND(WINAPI *)(LPCWSTR className, LPCWSTR windowName);
using FlashWindowExFunction = BOOL(WINAPI *)(PFLASHWINFO info);

constexpr DWORD kSndAsync = 0x0001;
constexpr DWORD kSndNoDefault = 0x0002;
constexpr DWORD kSndFilename = 0x00020000;
constexpr DWORD kFlashAll = 3;            // caption and taskbar button
constexpr DWORD kFlashTimerNoFg = 12;     // until the window comes to the foreground
constexpr UINT kFlashCount = 4;

HMODULE winmm()
{
    static HMODULE module = LoadLibraryW(L"winmm.dll");
    return module;
}

HMODULE user32()
{
    static HMODULE module = LoadLibraryW(L"user32.dll");
    return module;
}

template <typename Function>
Function bind(HMODULE module, const char *name)
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

} // namespace

void playSound(const QString &path)
{
    static const auto playSoundW = bind<PlaySoundFunction>(winmm(), "PlaySoundW");
    if (!playSoundW)
        return;
    const std::wstring wide = path.toStdWString();
    playSoundW(wide.c_str(), nullptr, kSndFilename | kSndNoDefault | kSndAsync);
}

void flashWindow(const QString &title)
{
    static const auto findWindowW = bind<FindWindowFunction>(user32(), "FindWindowW");
    static const auto flashWindowEx = bind<FlashWindowExFunction>(user32(), "FlashWindowEx");
    if (!findWindowW || !flashWindowEx)
        return;
    const std::wstring wide = title.toStdWString();
    const HWND window = findWindowW(nullptr, wide.c_str());
    if (!window)
        return;
    FLASHWINFO info{};
    info.cbSize = sizeof(FLASHWINFO);
    info.hwnd = window;
    info.dwFlags = kFlashAll | kFlashTimerNoFg;
    info.uCount = kFlashCount;
    info.dwTimeout = 0;
    flashWindowEx(&info);
}

} // namespace attention
