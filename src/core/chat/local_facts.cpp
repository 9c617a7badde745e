#include "core/chat/local_facts.h"

#include "core/device/windows_text.h"

#include <algorithm>

namespace local_facts {

QString ipAddress(const QList<InterfaceAddresses> &interfaces)
{
    for (const InterfaceAddresses &interface : interfaces) {
        if (interface.isLoopback)
            continue;
        // The interface flags are the driver's word; a loop-back address is never the user's, wherever
        // it is listed.
        const auto usable = std::find_if(interface.addresses.cbegin(), interface.addresses.cend(),
                                         [](const QHostAddress &a) {
                                             return !a.isNull() && !a.isLinkLocal() && !a.isLoopback();
                                         });
        if (usable == interface.addresses.cend())
            continue;
        QHostAddress first = *usable;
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
