#pragma once

// The chat's screen capture and clipboard picture on Windows, in plain C++ over Win32 so that it builds
// without Qt. Every handle, device context and lock is released on every way out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win_media {

struct ScreenPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;   // rows from the top down, R, G, B, 255 per pixel, no gaps
};

// The primary screen through GDI; none when its size or device context cannot be had.
std::optional<ScreenPixels> capturePrimaryScreen();

// A bitmap (CF_BITMAP or CF_DIB) is on the clipboard.
bool clipboardHasPicture();

struct ClipboardPicture
{
    std::vector<std::uint8_t> bmp;   // the CF_DIB block wrapped as a BMP file; empty: none to be had
    std::string error;               // a block that cannot be wrapped
};
// Reads the CF_DIB block. No picture, a clipboard another program holds open or a block that cannot be
// locked give an empty result without an error.
ClipboardPicture readClipboardPicture();

} // namespace win_media
