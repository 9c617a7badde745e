#include "platform/platform.h"

#include "platform/posix/chat_window_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

const auto kMachineIdPath = QStringLiteral("/etc/machine-id");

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
        if (!QFileInfo(folder).isDir())
            return Fallible<QString>::failure(QStringLiteral("the Documents folder %1 does not exist").arg(folder));
        return Fallible<QString>::success(folder);
    }

    Fallible<QList<NetworkAdapter>> networkAdapters() const override
    {
        QList<NetworkAdapter> adapters;
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            const QByteArray address = QByteArray::fromHex(interface.hardwareAddress().toLatin1());
            adapters.append({interfaceTypeNumber(interface.type()), address});
        }
        return Fallible<QList<NetworkAdapter>>::success(adapters);
    }

    Fallible<QString> installationId() const override
    {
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

    QCoro::Task<bool> raiseChatWindow() override
    {
        const QString address = _chatLink.address();
        co_return co_await ChatWindowLink::requestRaise(address);
    }

    void listenForChatRaise(std::function<void()> raise) override { _chatLink.listen(std::move(raise)); }

private:
    ChatWindowLink _chatLink{ChatWindowLink::defaultAddress()};
};

} // namespace

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<PosixPlatform>();
}
