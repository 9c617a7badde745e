// The device identifier links orders to this computer. The first one ever found is cached, so that
// it survives a change of network hardware.
#include "pages/home/my_home_page_state.h"

#include "platform/platform.h"

#include <QDebug>

void MyHomePageState::_initDeviceId()
{
    const auto cached = _files.read(LocalStateFiles::kDeviceIdCache);
    if (cached.ok() && cached.value()) {
        const QString id = cached.value()->trimmed();
        if (!id.isEmpty()) {
            _deviceId = id;
            qDebug().noquote() << QStringLiteral("设备ID(读取永久缓存): ") + _deviceId;
            emit changed();
            return;
        }
    }

    if (const std::optional<QString> address = _getMacAddressNative(); address && !address->isEmpty()) {
        _deviceId = *address;
        qDebug().noquote() << QStringLiteral("设备ID(原生MAC): ") + _deviceId;
    }

    if (_deviceId.isEmpty()) {
        const Fallible<QString> installationId = _platform.installationId();
        if (!installationId.ok()) {
            qDebug().noquote() << QStringLiteral("读取原生注册表MachineGuid失败: ") + installationId.error();
        } else if (const QString value = installationId.value().trimmed(); !value.isEmpty()) {
            _deviceId = QStringLiteral("REG:") + value;
            qDebug().noquote() << QStringLiteral("设备ID(原生注册表): ") + _deviceId;
        }
    }

    if (_deviceId.isEmpty()) {
        qDebug().noquote() << QStringLiteral("获取设备ID失败: 所有方案均未成功");
        return;
    }
    emit changed();
    // Not being able to cache only means the next run looks the identifier up again.
    (void)_files.write(LocalStateFiles::kDeviceIdCache, _deviceId);
}

std::optional<QString> MyHomePageState::_getMacAddressNative()
{
    const Fallible<QList<NetworkAdapter>> adapters = _platform.networkAdapters();
    if (!adapters.ok()) {
        qDebug().noquote() << QStringLiteral("原生API获取MAC地址失败: ") + adapters.error();
        return std::nullopt;
    }
    return network_adapter::firstQualifyingAddress(adapters.value());
}
