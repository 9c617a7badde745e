#include "core/chat/local_facts.h"

#include <QRegularExpression>

#include <algorithm>

namespace local_facts {

namespace {

// The name Windows goes by for a version number; the first matching row wins.
QString windowsName(int major, int minor, int build)
{
    constexpr int kLastWindows10Build = 21999;
    if (major == 10)
        return build > kLastWindows10Build ? QStringLiteral("Windows 11") : QStringLiteral("Windows 10");
    if (major == 6 && minor == 3)
        return QStringLiteral("Windows 8.1");
    if (major == 6 && minor == 2)
        return QStringLiteral("Windows 8");
    if (major == 6 && minor == 1)
        return QStringLiteral("Windows 7");
    if (major == 6 && minor == 0)
        return QStringLiteral("Windows Vista");
    if (major == 5 && minor == 1)
        return QStringLiteral("Windows XP");
    return QStringLiteral("Windows %1.%2").arg(major).arg(minor);
}

} // namespace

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
    static const QRegularExpression version(QStringLiteral("([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    const QRegularExpressionMatch match = version.match(verOutput.trimmed());
    if (!match.hasMatch())
        return QStringLiteral("Windows");
    // A number too long for an int reads as 0, like any other unreadable part.
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    const int build = match.captured(3).toInt();
    return QStringLiteral("%1 (Build %2)").arg(windowsName(major, minor, build)).arg(build);
}

} // namespace local_facts
