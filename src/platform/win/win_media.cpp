/*
 * Copies the primary screen into RGBA bytes through GDI and turns the clipboard's CF_DIB block
 * into a BMP file. Resources are taken step by step and held by guard objects, so an early return
 * releases just what was taken. Guards end in reverse order of declaration, which unlocks the
 * clipboard block before the clipboard closes.
 */
#include "platform/win/win_media.h"

#include "core/clipboard/dib_to_bmp.h"

#include <windows.h>

#include <cstring>

namespace win_media {

namespace {

constexpr UINT kCfBitmap = 2;
constexpr UINT kCfDib = 8;

// Releases what a GDI capture took, in the reverse order, however far it got.
struct ScreenDc
{
    HWND desktop = nullptr;
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    ~ScreenDc()
    {
        // A bitmap cannot be deleted while selected into a device context, so the former one goes
        // back first.
        if (memory && previous)
            SelectObject(memory, previous);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        if (screen)
            ReleaseDC(desktop, screen);
    }
};

struct OpenClipboardGuard
{
    ~OpenClipboardGuard() { CloseClipboard(); }
};

struct LockGuard
{
    HGLOBAL handle;
    ~LockGuard() { GlobalUnlock(handle); }
};

} // namespace

std::optional<ScreenPixels> capturePrimaryScreen()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    ScreenDc dc;
    dc.desktop = GetDesktopWindow();
    dc.screen = GetDC(dc.desktop);
    if (!dc.screen)
        return std::nullopt;
    dc.memory = CreateCompatibleDC(dc.screen);
    dc.bitmap = dc.memory ? CreateCompatibleBitmap(dc.screen, width, height) : nullptr;
    if (!dc.bitmap)
        return std::nullopt;
    dc.previous = SelectObject(dc.memory, dc.bitmap);
    BitBlt(dc.memory, 0, 0, width, height, dc.screen, 0, 0, SRCCOPY);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = -height;   // rows from the top down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // At 32 bits per pixel rows need no padding: 1920 x 1080 takes 8294400 bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    std::vector<std::uint8_t> bgrx(bytes, 0);
    GetDIBits(dc.memory, dc.bitmap, 0, UINT(height), bgrx.data(), reinterpret_cast<BITMAPINFO *>(&header),
              DIB_RGB_COLORS);

    ScreenPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgba.resize(bytes);
    // GDI stores blue first and leaves the fourth byte unused: 10, 20, 30, 0 becomes 30, 20, 10,
    // 255.
    for (std::size_t i = 0; i < bytes; i += 4) {
        pixels.rgba[i] = bgrx[i + 2];
        pixels.rgba[i + 1] = bgrx[i + 1];
        pixels.rgba[i + 2] = bgrx[i];
        pixels.rgba[i + 3] = 255;
    }
    return pixels;
}

bool clipboardHasPicture()
{
    // Windows derives CF_DIB from CF_BITMAP on request, so reading asks for CF_DIB alone.
    return IsClipboardFormatAvailable(kCfBitmap) || IsClipboardFormatAvailable(kCfDib);
}

ClipboardPicture readClipboardPicture()
{
    ClipboardPicture picture;
    if (!IsClipboardFormatAvailable(kCfDib) || !OpenClipboard(nullptr))
        return picture;
    // Created only once the clipboard is open, since closing is valid only then.
    OpenClipboardGuard open;
    // The handle remains the clipboard's: it must not be freed, nor used after closing.
    const HANDLE handle = GetClipboardData(kCfDib);
    if (!handle)
        return picture;
    const auto global = static_cast<HGLOBAL>(handle);
    const SIZE_T size = GlobalSize(global);
    if (size < 1)
        return picture;
    const void *block = GlobalLock(global);
    if (!block)
        return picture;
    LockGuard locked{global};
    dib_to_bmp::Result wrapped = dib_to_bmp::wrap(static_cast<const std::uint8_t *>(block), std::size_t(size));
    if (!wrapped.ok())
        picture.error = wrapped.error;
    else
        picture.bmp = std::move(wrapped.bytes);
    return picture;
}

} // namespace win_media
