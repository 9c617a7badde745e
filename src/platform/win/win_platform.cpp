// The Qt face of the Win32 layer (win32_system.h): it only converts types and runs the slow system
// programs off the UI thread.
#include "platform/platform.h"
#include "core/log.h"

#include "core/async/wakeup.h"
#include "core/chat/local_facts.h"
#include "core/download/drive_list.h"
#include "core/launch_arguments.h"
#include "platform/win/win32_system.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <string>

namespace {

// A system program, or a sleeping disk asked for its free space, may take seconds; the window stays alive.
constexpr unsigned long kProgramTimeoutMs = 20000;

// The work runs on a thread of its own, which ends with it. The wake-up is armed before the thread
// starts, so work that ends at once is not missed.
template <typename Result, typename Work>
QCoro::Task<Result> onOwnThread(Work work)
{
    Result result{};
    const std::unique_ptr<QThread> thread(QThread::create([&result, work] { result = work(); }));
    Wakeup finished(thread.get(), std::make_shared<WakeupRegistry>());
    finished.on(thread.get(), &QThread::finished);
    thread->start();
    co_await finished.signalled();
    thread->wait();
    co_return result;
}

QCoro::Task<win32::Captured> runSystemProgram(std::wstring program, std::wstring arguments)
{
    return onOwnThread<win32::Captured>(
        [program, arguments] { return win32::runCaptured(program, arguments, kProgramTimeoutMs); });
}

QString failureText(const char *program, const win32::Captured &captured)
{
    if (!captured.started)
        return QStringLiteral("%1 could not be started (error %2)").arg(QLatin1String(program)).arg(captured.error);
    return QStringLiteral("%1 did not finish in time").arg(QLatin1String(program));
}

class WinPlatform final : public Platform
{
public:
    Fallible<QString> documentsFolder() const override
    {
        const std::optional<std::wstring> folder = win32::knownFolder(win32::KnownFolder::Documents);
        if (!folder)
            return Fallible<QString>::failure(QStringLiteral("the shell does not know the Documents folder"));
        return Fallible<QString>::success(QDir::toNativeSeparators(QString::fromStdWString(*folder)));
    }

    QString desktopFolder() const override
    {
        QString folder = QDir::toNativeSeparators(qEnvironmentVariable("USERPROFILE") + QStringLiteral("\\Desktop"));
        // A Desktop moved elsewhere (or redirected to a share) is known only to the shell.
        if (const std::optional<std::wstring> known = win32::knownFolder(win32::KnownFolder::Desktop);
            known && !known->empty() && QFileInfo(QString::fromStdWString(*known)).isDir())
            folder = QDir::toNativeSeparators(QString::fromStdWString(*known));
        return folder;
    }

    Fallible<QList<NetworkAdapter>> networkAdapters() const override
    {
        const win32::AdapterBuffer buffer = win32::adapterInfo();
        if (buffer.status != 0 || !buffer.bytes)
            return Fallible<QList<NetworkAdapter>>::success({});
        return Fallible<QList<NetworkAdapter>>::success(network_adapter::parseAdapterInfoChain(
            QByteArrayView(reinterpret_cast<const char *>(buffer.bytes.get()), qsizetype(buffer.size)),
            buffer.address()));
    }

    Fallible<QString> installationId() const override
    {
        const win32::RegistryText guid = win32::machineGuid();
        constexpr long kNotFound = 2;
        if (guid.status != 0 && guid.status != kNotFound)
            return Fallible<QString>::failure(
                QStringLiteral("%1 failed with code %2").arg(QLatin1String(guid.step)).arg(guid.status));
        return Fallible<QString>::success(QString::fromStdWString(guid.value));
    }

    QCoro::Task<QString> defaultDownloadFolder() override
    {
        // The fixed drive with the most free space, found once per run.
        if (_largestDrive.isEmpty()) {
            const std::optional<win32::DriveSpace> found =
                co_await onOwnThread<std::optional<win32::DriveSpace>>(win32::largestFixedDrive);
            const LargestDrive drive = found
                ? LargestDrive{QString::fromStdWString(found->root), qint64(found->freeBytes)}
                : LargestDrive{QStringLiteral("C:\\"), 0};
            qCDebug(lcDevice).noquote() << largestDriveLogLine(drive);
            _largestDrive = drive.root;
        }
        co_return _largestDrive + QStringLiteral("Download");
    }

    QCoro::Task<QString> osVersion() override
    {
        const win32::Captured ver = co_await runSystemProgram(win32::cmdPath(), L"/c ver");
        if (!ver.finished) {
            qCDebug(lcDevice).noquote() << QStringLiteral("获取系统版本失败: ") + failureText("cmd", ver);
            co_return QStringLiteral("Windows");
        }
        co_return local_facts::windowsVersion(QString::fromLocal8Bit(ver.output));
    }

    QCoro::Task<bool> raiseWindow(WindowRole role) override
    {
        const QString title = role == WindowRole::Chat ? LaunchArguments::chatWindowTitle() : LaunchArguments::shopWindowTitle();
        co_return win32::raiseWindow(title.toStdWString());
    }

    // A window is found by its title, which it carries from the start.
    void listenForRaise(WindowRole, std::function<void()>) override {}

private:
    QString _largestDrive;
};

} // namespace

bool mayHaveRunningWindow(WindowRole)
{
    return true;
}

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<WinPlatform>();
}
