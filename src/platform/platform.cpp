#include "platform/platform.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>

// Qt lists interfaces the same way on every system, so this one answer serves them all.
Fallible<QList<local_facts::InterfaceAddresses>> Platform::interfaceAddresses() const
{
    QList<local_facts::InterfaceAddresses> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        local_facts::InterfaceAddresses entry;
        entry.isLoopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &address : interface.addressEntries())
            entry.addresses.append(address.ip());
        interfaces.append(entry);
    }
    return Fallible<QList<local_facts::InterfaceAddresses>>::success(interfaces);
}

// Qt starts a detached process the same way on every system.
QString Platform::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached())
        return QString();
    return process.errorString();
}

// What Qt calls the Desktop; the Windows side asks the shell itself.
QString Platform::desktopFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString Platform::downloadsFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// Qt knows the per-user place for a program's own files on every system.
Fallible<QString> Platform::appDataFolder() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return Fallible<QString>::failure(QStringLiteral("no folder for the program's data"));
    return Fallible<QString>::success(folder);
}
