// What `ver` prints, in any shape: the version is always one of the forms the chat server is told.
#include "fuzz_check.h"

#include "core/device/windows_text.h"

#include <algorithm>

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
    return 0;
}
