// What `ver` and `wmic` print, in any shape: the version is always one of the forms the chat server is
// told, and the largest drive is always a drive root, never a path the output made up.
#include "fuzz_check.h"

#include "core/device/windows_text.h"

#include <algorithm>
#include <cctype>

namespace {

bool isDriveRoot(const std::string &root)
{
    return root.size() == 3 && std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':' && root[2] == '\\';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const std::string version = windows_text::windowsVersion(text);
    const bool anyDigit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (version != "Windows") {
        FUZZ_CHECK(anyDigit);
        FUZZ_CHECK(version.rfind("Windows ", 0) == 0);
        const std::size_t build = version.find(" (Build ");
        FUZZ_CHECK(build != std::string::npos && version.back() == ')');
        const std::string number = version.substr(build + 8, version.size() - build - 9);
        FUZZ_CHECK(!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }

    const windows_text::LargestDrive drive = windows_text::largestDriveFromWmic(text);
    FUZZ_CHECK(drive.freeBytes >= 0);
    FUZZ_CHECK(isDriveRoot(drive.root));
    if (drive.freeBytes == 0)
        FUZZ_CHECK(drive.root == "C:\\");
    return 0;
}
