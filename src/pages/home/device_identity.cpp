/*
 * Finds the computer's identifier by trying sources in a fixed order, each one consulted only
 * while the sources before it gave nothing. Failures stay inside: the caller gets a plain string
 * and never an error. An answer from the platform is written back to the same cache entry that is
 * read first, so later runs normally stop at that read.
 */
#include "pages/home/device_identity.h"
#include "core/log.h"

#include "core/device/network_adapter.h"
#include "core/state/local_state_files.h"
#include "platform/platform.h"

#include <QDebug>

namespace device_identity {

namespace {

std::optional<QString> macAddressNative(const Platform &platform)
{
    const Fallible<QList<NetworkAdapter>> adapters = platform.networkAdapters();
    if (!adapters.ok()) {
        qCDebug(lcDevice).noquote() << QStringLiteral("原生API获取MAC地址失败: ") + adapters.error();
        return std::nullopt;
    }
    return network_adapter::firstQualifyingAddress(adapters.value());
}

} // namespace

QString resolve(const LocalStateFiles &files, const Platform &platform)
{
    const auto cached = files.read(LocalStateFiles::kDeviceIdCache);
    // A failed read, an absent entry and a blank one are treated alike: the search simply goes on.
    if (cached.ok() && cached.value()) {
        const QString id = cached.value()->trimmed();
        if (!id.isEmpty()) {
            qCDebug(lcDevice).noquote() << QStringLiteral("设备ID(读取永久缓存): ") + id;
            return id;
        }
    }

    QString id;
    if (const std::optional<QString> address = macAddressNative(platform); address && !address->isEmpty()) {
        id = *address;
        qCDebug(lcDevice).noquote() << QStringLiteral("设备ID(原生MAC): ") + id;
    }

    if (id.isEmpty()) {
        const Fallible<QString> installationId = platform.installationId();
        if (!installationId.ok()) {
            qCDebug(lcDevice).noquote() << QStringLiteral("读取原生注册表MachineGuid失败: ") + installationId.error();
        } else if (const QString value = installationId.value().trimmed(); !value.isEmpty()) {
            // The prefix marks the source: an installation id of " ab12 " becomes "REG:ab12".
            id = QStringLiteral("REG:") + value;
            qCDebug(lcDevice).noquote() << QStringLiteral("设备ID(原生注册表): ") + id;
        }
    }

    // Leaves before the write, so a failure is not cached and the next call tries all sources
    // again.
    if (id.isEmpty()) {
        qCDebug(lcDevice).noquote() << QStringLiteral("获取设备ID失败: 所有方案均未成功");
        return id;
    }
    // Not being able to cache only means the next run looks the identifier up again.
    (void)files.write(LocalStateFiles::kDeviceIdCache, id);
    return id;
}

} // namespace device_identity
