#pragma once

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

inline constexpr quint32 kTypeEthernet = 6;
inline constexpr quint32 kTypeWireless = 71;

// Layout of one IP_ADAPTER_INFO record in a 64-bit process; the chain is linked by absolute pointers.
inline constexpr qsizetype kNextOffset = 0;
inline constexpr qsizetype kAddressLengthOffset = 404;
inline constexpr qsizetype kAddressOffset = 408;
inline constexpr qsizetype kAddressCapacity = 8;
inline constexpr qsizetype kTypeOffset = 420;
inline constexpr qsizetype kRecordSize = 704;

// Walks the record chain in `buffer`, whose first byte lives at `baseAddress` in memory.
// A link that points outside the buffer, backwards or onto a visited record ends the walk, so a
// damaged buffer yields the adapters read so far instead of a wild read.
QList<NetworkAdapter> parseAdapterInfoChain(QByteArrayView buffer, quintptr baseAddress);

// "0A:1B:2C:3D:4E:5F"
QString formatAddress(QByteArrayView address);

// The first Ethernet or wireless adapter with a six-byte, not all-zero address, in the order given.
std::optional<QString> firstQualifyingAddress(const QList<NetworkAdapter> &adapters);

} // namespace network_adapter
