/*
 * Finds a three-part version number in free text and turns it into a Windows name with its build.
 * windowsVersion scans for the number, versionPart converts each piece and windowsName maps the
 * result to a name. Text around the number is ignored, including a fourth part after the build.
 */
#include "core/device/windows_text.h"

#include <limits>
#include <optional>

namespace windows_text {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only ASCII digits, and a number that fits; none otherwise.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow would be undefined; the division
        // makes the bound exact for this digit.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A number too long for an int reads as 0, like any other unreadable part.
int versionPart(std::string_view digits)
{
    const std::optional<std::int64_t> value = wholeNumber(digits);
    return value && *value <= std::numeric_limits<int>::max() ? int(*value) : 0;
}

// The name Windows goes by for a version number; the first matching row wins.
std::string windowsName(int major, int minor, int build)
{
    constexpr int kLastWindows10Build = 21999;
    // The minor number plays no part here: 10.0.19045 is Windows 10, while 10.0.22000 is Windows
    // 11.
    if (major == 10)
        return build > kLastWindows10Build ? "Windows 11" : "Windows 10";
    if (major == 6 && minor == 3)
        return "Windows 8.1";
    if (major == 6 && minor == 2)
        return "Windows 8";
    if (major == 6 && minor == 1)
        return "Windows 7";
    if (major == 6 && minor == 0)
        return "Windows Vista";
    if (major == 5 && minor == 1)
        return "Windows XP";
    return "Windows " + std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

std::string windowsVersion(std::string_view verOutput)
{
    // The first "digits.digits.digits" in the text.
    for (std::size_t start = 0; start < verOutput.size(); ++start) {
        // Tries begin only at the first digit of a run; otherwise a failed "123" would be tried
        // again as "23" and "3".
        if (!isDigit(verOutput[start]) || (start > 0 && isDigit(verOutput[start - 1])))
            continue;
        std::string_view parts[3];
        std::size_t at = start;
        bool complete = true;
        for (int i = 0; i < 3 && complete; ++i) {
            const std::size_t begin = at;
            while (at < verOutput.size() && isDigit(verOutput[at]))
                ++at;
            parts[i] = verOutput.substr(begin, at - begin);
            // The first two parts must be followed by a dot, which at++ steps over; the third may
            // end anywhere, even at the end of the text. A failed try moves on to the next run of
            // digits.
            if (parts[i].empty())
                complete = false;
            else if (i < 2 && (at >= verOutput.size() || verOutput[at++] != '.'))
                complete = false;
        }
        if (!complete)
            continue;
        const int major = versionPart(parts[0]);
        const int minor = versionPart(parts[1]);
        const int build = versionPart(parts[2]);
        return windowsName(major, minor, build) + " (Build " + std::to_string(build) + ")";
    }
    return "Windows";
}

} // namespace windows_text
