/*
 * Writes and reads the command line that hands the chat window its settings. Both directions share
 * the same constants, so a spelling changed there stays matched in toChatArguments() and parse().
 * parse() goes over the list twice: first to collect the options it does not know, then, only in
 * chat mode, to fill in the values.
 */
#include "core/launch_arguments.h"

#include <algorithm>

#include <array>
#include <utility>

namespace {

const auto kChatSwitch = QStringLiteral("--cs");
const auto kDevicePrefix = QStringLiteral("--device=");
const auto kPhonePrefix = QStringLiteral("--phone=");
const auto kSoftwarePrefix = QStringLiteral("--software=");
const auto kOrderDomainPrefix = QStringLiteral("--order_domain=");

} // namespace

QString LaunchArguments::chatWindowTitle()
{
    return QStringLiteral("在线客服");
}

QString LaunchArguments::shopWindowTitle()
{
    return QStringLiteral("Torvane");
}

QStringList LaunchArguments::toChatArguments() const
{
    return {kChatSwitch, kDevicePrefix + deviceId, kPhonePrefix + phone, kSoftwarePrefix + softwareName,
            kOrderDomainPrefix + orderDomain};
}

LaunchArguments LaunchArguments::parse(const QStringList &arguments)
{
    LaunchArguments result;
    result.chatMode = arguments.contains(kChatSwitch, Qt::CaseSensitive);
    // Each prefix is paired with a pointer into result, so one loop can fill all the fields. A new
    // value needs an entry here as well as in toChatArguments(), or it ends up in unknownOptions.
    const std::array<std::pair<QString, QString *>, 4> prefixes{{
        {kDevicePrefix, &result.deviceId},
        {kPhonePrefix, &result.phone},
        {kSoftwarePrefix, &result.softwareName},
        {kOrderDomainPrefix, &result.orderDomain},
    }};
    for (const QString &argument : arguments) {
        // The switch must match in full, a prefix only at the start: "--csx" is unknown, while
        // "--phone=" with nothing after it is known.
        const bool known = argument == kChatSwitch
            || std::any_of(prefixes.cbegin(), prefixes.cend(),
                           [&](const auto &prefix) { return argument.startsWith(prefix.first, Qt::CaseSensitive); });
        if (argument.startsWith(QLatin1Char('-')) && !known)
            result.unknownOptions.append(argument);
    }
    // The main window ignores the prefixed values; only the chat window is configured by them.
    if (!result.chatMode)
        return result;

    // Values are taken verbatim (blanks kept, possibly empty); a later occurrence overrides an earlier one.
    for (const QString &argument : arguments) {
        for (const auto &[prefix, target] : prefixes) {
            if (argument.startsWith(prefix, Qt::CaseSensitive))
                *target = argument.mid(prefix.size());
        }
    }
    return result;
}
