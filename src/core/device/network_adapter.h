#pragma once

#include "core/device/adapter_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One network adapter as the operating system lists it: its interface type number
// (IANA ifType: 6 Ethernet, 71 IEEE 802.11, others virtual or loop-back) and its hardware address.
struct NetworkAdapter
{
    quint32 type = 0;
    QByteArray address;

    bool operator==(const NetworkAdapter &) const = default;
};

namespace network_adapter {

inline constexpr quint32 kTypeEthernet = adapter_records::kTypeEthernet;
inline constexpr quint32 kTypeWireless = adapter_records::kTypeWireless;

// Layout of one IP_ADAPTER_INFO record in a 64-bit process; the chain is linked by absolute pointers.
inline constexpr qsizetype kNextOffset = qsizetype(adapter_records::kNextOffset);
inline constexpr qsizetype kAddressLengthOffset = qsizetype(adapter_records::kAddressLengthOffset);
inline constexpr qsizetype kAddressOffset = qsizetype(adapter_records::kAddressOffset);
inline constexpr qsizetype kAddressCapacity = qsizetype(adapter_records::kAddressCapacity);
inline constexpr qsizetype kTypeOffset = qsizetype(adapter_records::kTypeOffset);
inline constexpr qsizetype kRecordSize = qsizetype(adapter_records::kRecordSize);

// The Qt face of adapter_records::walk, which holds the rules.
QList<NetworkAdapter> parseAdapterInfoChain(QByteArrayView buffer, quintptr baseAddress);

// "0A:1B:2C:3D:4E:5F"
QString formatAddress(QByteArrayView address);

// The first Ethernet or wireless adapter with a six-byte, not all-zero address, in the order given.
std::optional<QString> firstQualifyingAddress(const QList<NetworkAdapter> &adapters);

} // namespace network_adapter
