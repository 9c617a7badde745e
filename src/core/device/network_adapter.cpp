#include "core/device/network_adapter.h"

#include "core/device/adapter_records.h"

namespace network_adapter {

QList<NetworkAdapter> parseAdapterInfoChain(QByteArrayView buffer, quintptr baseAddress)
{
    QList<NetworkAdapter> adapters;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer.data());
    for (const adapter_records::Record &record : adapter_records::walk(bytes, std::size_t(buffer.size()), baseAddress)) {
        NetworkAdapter adapter;
        adapter.type = record.type;
        adapter.address = QByteArray(reinterpret_cast<const char *>(record.address.data()), qsizetype(record.address.size()));
        adapters.append(adapter);
    }
    return adapters;
}

QString formatAddress(QByteArrayView address)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(address.data());
    return QString::fromStdString(adapter_records::formatAddress({bytes, bytes + address.size()}));
}

std::optional<QString> firstQualifyingAddress(const QList<NetworkAdapter> &adapters)
{
    std::vector<adapter_records::Record> records;
    for (const NetworkAdapter &adapter : adapters) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(adapter.address.constData());
        records.push_back({adapter.type, {bytes, bytes + adapter.address.size()}});
    }
    const std::optional<std::string> address = adapter_records::firstQualifyingAddress(records);
    return address ? std::optional<QString>(QString::fromStdString(*address)) : std::nullopt;
}

} // namespace network_adapter
