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

struct LargestDrive
{
    std::string root;   // such as "D:\\"
    std::int64_t freeBytes = 0;
};
// The drive with the most free space in `wmic logicaldisk get DeviceID,FreeSpace /format:csv` (fields
// Node,DeviceID,FreeSpace). Among equal drives the first listed wins; a drive without a free-space figure
// is never chosen, nor a DeviceID that is not one drive letter and ":"; with nothing usable the answer is
// "C:\\" with 0.
LargestDrive largestDriveFromWmic(std::string_view output);

} // namespace windows_text
