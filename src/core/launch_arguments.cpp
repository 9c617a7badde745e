#include "core/launch_arguments.h"

#include <array>
#include <utility>

LaunchArguments LaunchArguments::parse(const QStringList &arguments)
{
    LaunchArguments result;
    result.chatMode = arguments.contains(QStringLiteral("--cs"), Qt::CaseSensitive);
    // The main window ignores the prefixed values; only the chat window is configured by them.
    if (!result.chatMode)
        return result;

    const std::array<std::pair<QString, QString *>, 4> prefixes{{
        {QStringLiteral("--device="), &result.deviceId},
        {QStringLiteral("--phone="), &result.phone},
        {QStringLiteral("--software="), &result.softwareName},
        {QStringLiteral("--order_domain="), &result.orderDomain},
    }};
    // Values are taken verbatim (blanks kept, possibly empty); a later occurrence overrides an earlier one.
    for (const QString &argument : arguments) {
        for (const auto &[prefix, target] : prefixes) {
            if (argument.startsWith(prefix, Qt::CaseSensitive))
                *target = argument.mid(prefix.size());
        }
    }
    return result;
}
