// What Windows reads out of our executables before any of our code runs: the version block Explorer
// shows, the manifest that sets DPI awareness and the code page, and the icon. Read through the same
// calls Windows' own tools use, from the built files.
// Usage: tst_resources EXE VERSION [icon]
#include "check.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring versionText(const std::vector<unsigned char> &block, const wchar_t *name)
{
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0)
        return L"";
    return std::wstring(static_cast<const wchar_t *>(value));
}

void versionBlock(const std::wstring &exe, const std::wstring &version)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    REQUIRE(size > 0);
    std::vector<unsigned char> block(size);
    REQUIRE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    CHECK(versionText(block, L"ProductName") == L"Torvane");
    CHECK(versionText(block, L"ProductVersion") == version);
    CHECK(versionText(block, L"FileVersion") == version);

    void *fixed = nullptr;
    UINT length = 0;
    REQUIRE(VerQueryValueW(block.data(), L"\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO));
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(fixed);
    const std::wstring numbers = std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"."
        + std::to_wstring(LOWORD(info->dwProductVersionMS)) + L"." + std::to_wstring(HIWORD(info->dwProductVersionLS));
    CHECK(numbers == version);
}

std::string resourceBytes(HMODULE module, const wchar_t *name, const wchar_t *type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return "";
    HGLOBAL loaded = LoadResource(module, found);
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    return bytes ? std::string(static_cast<const char *>(bytes), SizeofResource(module, found)) : "";
}

void manifestAndIcon(const std::wstring &exe, bool withIcon)
{
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    REQUIRE(module != nullptr);
    const std::string manifest = resourceBytes(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<") != std::string::npos);
    CHECK(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<") != std::string::npos);
    CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);   // Windows 10 and 11
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
    // One manifest only: a second one (a toolchain's default) would leave which one counts to chance.
    CHECK(resourceBytes(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)).empty());

    const std::string group = resourceBytes(module, L"IDI_ICON1", MAKEINTRESOURCEW(14));   // RT_GROUP_ICON
    if (withIcon) {
        REQUIRE(group.size() >= 6);
        const unsigned count = static_cast<unsigned char>(group[4]) | static_cast<unsigned>(static_cast<unsigned char>(group[5])) << 8;
        CHECK(count == 7);   // 16 to 256 pixels
        HANDLE icon = LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, 256, 256, 0);
        CHECK(icon != nullptr);
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    } else {
        CHECK(group.empty());
    }
    FreeLibrary(module);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        std::fputs("usage: tst_resources EXE VERSION [icon]\n", stderr);
        return 2;
    }
    versionBlock(argv[1], argv[2]);
    manifestAndIcon(argv[1], argc > 3 && std::wstring(argv[3]) == L"icon");
    return check::failures == 0 ? 0 : 1;
}
