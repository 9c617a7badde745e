#include "core/chat/local_facts.h"

#include "core/device/windows_text.h"

#include <algorithm>

namespace local_facts {

QString ipAddress(const QList<InterfaceAddresses> &interfaces)
{
    for (const InterfaceAddresses &interface : interfaces) {
        if (interface.isLoopback)
            continue;
        QList<QHostAddress> listed;
        for (const QHostAddress &address : interface.addresses) {
            if (!address.isNull() && !address.isLinkLocal())
                listed.append(address);
        }
        const bool hasOtherThanLoopback =
            std::any_of(listed.cbegin(), listed.cend(), [](const QHostAddress &a) { return !a.isLoopback(); });
        if (!hasOtherThanLoopback)
            continue;
        QHostAddress first = listed.first();
        first.setScopeId(QString());
        return first.toString();
    }
    return QString();
}

QString windowsVersion(const QString &verOutput)
{
    return QString::fromStdString(windows_text::windowsVersion(verOutput.toStdString()));
}

} // namespace local_facts
