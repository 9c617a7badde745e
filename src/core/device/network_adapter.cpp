/*
 * Does the work of the adapter record walk on Qt types, from raw buffer to formatted address. It
 * shares the layout constants with adapter_records but runs its own loop, so a change to the
 * walking rules must be made in both places to keep them in step. Each accepted link moves the
 * offset forward by at least one record size, which guarantees that the walk ends.
 */
#include "core/device/network_adapter.h"

#include <QtEndian>

namespace network_adapter {

namespace {

template <typename T>
T readLittleEndian(QByteArrayView buffer, qsizetype offset)
{
    return qFromLittleEndian<T>(buffer.data() + offset);
}

} // namespace

QList<NetworkAdapter> parseAdapterInfoChain(QByteArrayView buffer, quintptr baseAddress)
{
    QList<NetworkAdapter> adapters;
    qsizetype offset = 0;
    // Record fields are read only up to Type; the tail of the record is not needed.
    constexpr qsizetype kNeeded = kTypeOffset + 4;
    while (offset >= 0 && offset + kNeeded <= buffer.size()) {
        const quint32 length = readLittleEndian<quint32>(buffer, offset + kAddressLengthOffset);
        NetworkAdapter adapter;
        adapter.type = readLittleEndian<quint32>(buffer, offset + kTypeOffset);
        // The loop condition has already proved that the whole address field lies in the buffer,
        // as sliced() requires. toByteArray() makes a copy that outlives the view.
        adapter.address = buffer.sliced(offset + kAddressOffset, std::min<qsizetype>(length, kAddressCapacity)).toByteArray();
        adapters.append(adapter);

        const quint64 next = readLittleEndian<quint64>(buffer, offset + kNextOffset);
        if (next == 0 || next < baseAddress)
            break;
        const quint64 nextOffset = next - baseAddress;
        // Records never overlap: a link into the one just read is as damaged as one pointing back.
        if (nextOffset < quint64(offset) + quint64(kRecordSize) || nextOffset > quint64(buffer.size()))
            break;
        // The offset is at most the buffer's size here, so the cast can't overflow; one too near
        // the end for another record stops the loop.
        offset = qsizetype(nextOffset);
    }
    return adapters;
}

QString formatAddress(QByteArrayView address)
{
    // toHex() gives lower-case digits, hence the upper-casing; an empty address gives an empty
    // string.
    return QString::fromLatin1(address.toByteArray().toHex(':').toUpper());
}

std::optional<QString> firstQualifyingAddress(const QList<NetworkAdapter> &adapters)
{
    static const QByteArray kZero(6, '\0');
    for (const NetworkAdapter &adapter : adapters) {
        if (adapter.type != kTypeEthernet && adapter.type != kTypeWireless)
            continue;
        if (adapter.address.size() != 6 || adapter.address == kZero)
            continue;
        return formatAddress(adapter.address);
    }
    return std::nullopt;
}

} // namespace network_adapter
