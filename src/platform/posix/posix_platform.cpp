/*
 * Serves Platform on POSIX systems from Qt's standard paths, its interface list and the machine-id
 * file. Raising a window takes two processes: the one with the window listens through a
 * WindowLink, and a later start sends its request to the same address, derived from the role.
 * Facilities not overridden here keep Platform's own Qt versions.
 */
#include "platform/platform.h"

#include "platform/posix/window_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

const auto kMachineIdPath = QStringLiteral("/etc/machine-id");

// Other kinds, loopback among them, give 0; the adapter is still listed.
quint32 interfaceTypeNumber(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return network_adapter::kTypeEthernet;
    case QNetworkInterface::Wifi:
        return network_adapter::kTypeWireless;
    default:
        return 0;
    }
}

class PosixPlatform final : public Platform
{
public:
    Fallible<QString> documentsFolder() const override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            return Fallible<QString>::failure(QStringLiteral("the Documents folder is unknown"));
        // Qt names the location even when nothing is there, so its existence is checked
        // separately.
        if (!QFileInfo(folder).isDir())
            return Fallible<QString>::failure(QStringLiteral("the Documents folder %1 does not exist").arg(folder));
        return Fallible<QString>::success(folder);
    }

    Fallible<QList<NetworkAdapter>> networkAdapters() const override
    {
        QList<NetworkAdapter> adapters;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            // fromHex skips the colons: "00:1A:2B:3C:4D:5E" becomes six bytes. An interface
            // without a hardware address gets an empty array.
            const QByteArray address = QByteArray::fromHex(interface.hardwareAddress().toLatin1());
            adapters.append({interfaceTypeNumber(interface.type()), address});
        }
        return Fallible<QList<NetworkAdapter>>::success(adapters);
    }

    Fallible<QString> installationId() const override
    {
        // A missing file counts as success with an empty identifier; one that exists but cannot be
        // opened is a failure.
        QFile file(kMachineIdPath);
        if (!file.exists())
            return Fallible<QString>::success(QString());
        if (!file.open(QIODevice::ReadOnly))
            return Fallible<QString>::failure(file.errorString());
        return Fallible<QString>::success(QString::fromUtf8(file.readAll()));
    }

    QCoro::Task<QString> defaultDownloadFolder() override
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty())
            folder = QDir::home().filePath(QStringLiteral("Downloads"));
        co_return folder;
    }

    QCoro::Task<QString> osVersion() override
    {
        co_return QStringLiteral("Linux (%1)").arg(QSysInfo::prettyProductName());
    }

    QCoro::Task<bool> raiseWindow(WindowRole role) override
    {
        co_return co_await WindowLink::requestRaise(WindowLink::defaultAddress(role));
    }

    void listenForRaise(WindowRole role, std::function<void()> raise) override
    {
        // Assigning the new link destroys an earlier one for this role, and its server, before
        // listen probes the address; otherwise listen would find the old server answering and
        // refuse.
        std::unique_ptr<WindowLink> &link = role == WindowRole::Shop ? _shopLink : _chatLink;
        link = std::make_unique<WindowLink>(WindowLink::defaultAddress(role));
        link->listen(std::move(raise));
    }

private:
    // Each link holds its server, so the window can be found only while this object lives.
    std::unique_ptr<WindowLink> _shopLink;
    std::unique_ptr<WindowLink> _chatLink;
};

} // namespace

bool mayHaveRunningWindow(WindowRole role)
{
    // A socket file left by a dead process also gives true; only requestRaise finds out whether
    // anyone answers.
    return QFileInfo::exists(WindowLink::defaultAddress(role));
}

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<PosixPlatform>();
}
