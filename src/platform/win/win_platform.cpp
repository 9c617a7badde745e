// Win32 side of the platform layer. Every system function is bound by name on first use, so the
// program starts even where a DLL or an export is missing and reports that as an ordinary failure.
#include "platform/platform.h"

#include "core/chat/local_facts.h"
#include "core/download/drive_list.h"
#include "core/launch_arguments.h"

#include <QCoro/QCoroProcess>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

template <typename Function>
Function bind(const wchar_t *library, const char *name)
{
    HMODULE module = LoadLibraryW(library);
    if (!module)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

QString lastErrorText(const char *what, long code)
{
    return QStringLiteral("%1 failed with code %2").arg(QLatin1String(what)).arg(code);
}

// FOLDERID_Documents
constexpr GUID kDocumentsFolderId = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
// FOLDERID_Desktop
constexpr GUID kDesktopFolderId = {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

using ShGetKnownFolderPath = HRESULT(WINAPI *)(const GUID &, DWORD, HANDLE, wchar_t **);
using CoTaskMemFreeFunction = void(WINAPI *)(void *);
using GetAdaptersInfoFunction = ULONG(WINAPI *)(void *, ULONG *);
using RegOpenKeyExWFunction = LONG(WINAPI *)(HKEY, const wchar_t *, DWORD, REGSAM, HKEY *);
using RegGetValueWFunction = LONG(WINAPI *)(HKEY, const wchar_t *, const wchar_t *, DWORD, DWORD *, void *, DWORD *);
using RegCloseKeyFunction = LONG(WINAPI *)(HKEY);
using FindWindowWFunction = HWND(WINAPI *)(LPCWSTR className, LPCWSTR windowName);
using ShowWindowFunction = BOOL(WINAPI *)(HWND window, int command);
using SetForegroundWindowFunction = BOOL(WINAPI *)(HWND window);

constexpr DWORD kRrfRtAny = 0x0000ffff;
constexpr DWORD kRrfNoExpand = 0x10000000;
constexpr int kSwRestore = 9;

struct FreeDeleter
{
    void operator()(void *memory) const { std::free(memory); }
};

Fallible<QString> knownFolderPath(const GUID &id)
{
    static const auto getPath = bind<ShGetKnownFolderPath>(L"shell32.dll", "SHGetKnownFolderPath");
    static const auto freeMemory = bind<CoTaskMemFreeFunction>(L"ole32.dll", "CoTaskMemFree");
    if (!getPath || !freeMemory)
        return Fallible<QString>::failure(QStringLiteral("SHGetKnownFolderPath is not available"));
    wchar_t *path = nullptr;
    const HRESULT result = getPath(id, 0, nullptr, &path);
    if (FAILED(result) || !path) {
        freeMemory(path);
        return Fallible<QString>::failure(lastErrorText("SHGetKnownFolderPath", long(result)));
    }
    const QString folder = QString::fromWCharArray(path);
    freeMemory(path);
    return Fallible<QString>::success(QDir::toNativeSeparators(folder));
}

class WinPlatform final : public Platform
{
public:
    Fallible<QString> documentsFolder() const override { return knownFolderPath(kDocumentsFolderId); }

    QString desktopFolder() const override
    {
        QString folder = QDir::toNativeSeparators(qEnvironmentVariable("USERPROFILE") + QStringLiteral("\\Desktop"));
        // A Desktop moved elsewhere (or redirected to a share) is known only to the shell.
        if (const Fallible<QString> known = knownFolderPath(kDesktopFolderId);
            known.ok() && !known.value().isEmpty() && QFileInfo(known.value()).isDir())
            folder = known.value();
        return folder;
    }

    Fallible<QList<NetworkAdapter>> networkAdapters() const override
    {
        using Result = Fallible<QList<NetworkAdapter>>;
        static const auto getAdaptersInfo = bind<GetAdaptersInfoFunction>(L"iphlpapi.dll", "GetAdaptersInfo");
        if (!getAdaptersInfo)
            return Result::failure(QStringLiteral("GetAdaptersInfo is not available"));

        // The first call only learns the size; its status (buffer overflow) is expected.
        std::unique_ptr<ULONG, FreeDeleter> size(static_cast<ULONG *>(std::calloc(1, sizeof(ULONG))));
        if (!size)
            return Result::failure(QStringLiteral("out of memory"));
        getAdaptersInfo(nullptr, size.get());
        const ULONG bytes = *size;
        if (bytes == 0)
            return Result::success({});
        std::unique_ptr<char, FreeDeleter> buffer(static_cast<char *>(std::calloc(bytes, 1)));
        if (!buffer)
            return Result::failure(QStringLiteral("out of memory"));
        const ULONG status = getAdaptersInfo(buffer.get(), size.get());
        size.reset();
        if (status != 0)
            return Result::success({});
        return Result::success(network_adapter::parseAdapterInfoChain(
            QByteArrayView(buffer.get(), qsizetype(bytes)), reinterpret_cast<quintptr>(buffer.get())));
    }

    Fallible<QString> installationId() const override
    {
        static const auto openKey = bind<RegOpenKeyExWFunction>(L"advapi32.dll", "RegOpenKeyExW");
        static const auto getValue = bind<RegGetValueWFunction>(L"advapi32.dll", "RegGetValueW");
        static const auto closeKey = bind<RegCloseKeyFunction>(L"advapi32.dll", "RegCloseKey");
        if (!openKey || !getValue || !closeKey)
            return Fallible<QString>::failure(QStringLiteral("the registry functions are not available"));

        HKEY key = nullptr;
        const LONG opened = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key);
        if (opened != ERROR_SUCCESS)
            return Fallible<QString>::failure(lastErrorText("RegOpenKeyExW", opened));

        DWORD type = 0;
        DWORD size = 0;
        QString value;
        LONG status = getValue(key, nullptr, L"MachineGuid", kRrfRtAny | kRrfNoExpand, &type, nullptr, &size);
        if (status == ERROR_SUCCESS && size > 0) {
            std::unique_ptr<wchar_t, FreeDeleter> data(static_cast<wchar_t *>(std::calloc(size + sizeof(wchar_t), 1)));
            if (data) {
                status = getValue(key, nullptr, L"MachineGuid", kRrfRtAny | kRrfNoExpand, &type, data.get(), &size);
                const bool isText = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK;
                if (status == ERROR_SUCCESS && isText)
                    value = QString::fromWCharArray(data.get());
            }
        }
        closeKey(key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return Fallible<QString>::failure(lastErrorText("RegGetValueW", status));
        return Fallible<QString>::success(value);
    }

    QCoro::Task<QString> defaultDownloadFolder() override
    {
        // The drive with the most free space, asked of wmic once per run.
        if (_largestDrive.isEmpty()) {
            QProcess wmic;
            wmic.start(QStringLiteral("wmic"), {QStringLiteral("logicaldisk"), QStringLiteral("get"),
                                                QStringLiteral("DeviceID,FreeSpace"), QStringLiteral("/format:csv")});
            co_await qCoro(wmic).waitForFinished();
            if (wmic.exitStatus() != QProcess::NormalExit || wmic.error() != QProcess::UnknownError) {
                qDebug().noquote() << QStringLiteral("获取盘符列表失败: ") + wmic.errorString();
                _largestDrive = QStringLiteral("C:\\");
            } else {
                const LargestDrive drive = largestDriveFromWmic(QString::fromLocal8Bit(wmic.readAllStandardOutput()));
                qDebug().noquote() << largestDriveLogLine(drive);
                _largestDrive = drive.root;
            }
        }
        co_return _largestDrive + QStringLiteral("Download");
    }

    QCoro::Task<QString> osVersion() override
    {
        QProcess ver;
        ver.start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("ver")});
        co_await qCoro(ver).waitForFinished();
        if (ver.exitStatus() != QProcess::NormalExit || ver.error() != QProcess::UnknownError) {
            qDebug().noquote() << QStringLiteral("获取系统版本失败: ") + ver.errorString();
            co_return QStringLiteral("Windows");
        }
        co_return local_facts::windowsVersion(QString::fromLocal8Bit(ver.readAllStandardOutput()));
    }

    QCoro::Task<bool> raiseChatWindow() override
    {
        static const auto findWindow = bind<FindWindowWFunction>(L"user32.dll", "FindWindowW");
        static const auto showWindow = bind<ShowWindowFunction>(L"user32.dll", "ShowWindow");
        static const auto setForegroundWindow = bind<SetForegroundWindowFunction>(L"user32.dll", "SetForegroundWindow");
        // A lookup that cannot be made counts as no window: the caller starts one.
        if (!findWindow || !showWindow || !setForegroundWindow)
            co_return false;
        const std::wstring title = LaunchArguments::chatWindowTitle().toStdWString();
        const HWND window = findWindow(nullptr, title.c_str());
        if (!window)
            co_return false;
        showWindow(window, kSwRestore);
        setForegroundWindow(window);
        co_return true;
    }

    // The chat window is found by its title, which it carries from the start.
    void listenForChatRaise(std::function<void()>) override {}

private:
    QString _largestDrive;
};

} // namespace

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<WinPlatform>();
}
