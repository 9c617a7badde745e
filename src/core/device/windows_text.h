#pragma once

// What Windows' own programs print, read the same way on both sides: plain C++ with no Qt, so the
// Win32 layer's tests and the application share it.

#include <cstdint>
#include <string>
#include <string_view>

namespace windows_text {

// `cmd /c ver` ("Microsoft Windows [Version 10.0.19045.3803]") as the chat server is told of it:
// "Windows 10 (Build 19045)"; "Windows" when no version number is found.
std::string windowsVersion(std::string_view verOutput);

} // namespace windows_text
