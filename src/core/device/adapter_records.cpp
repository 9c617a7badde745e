/*
 * Reads a chain of fixed-layout adapter records out of a raw buffer and picks a hardware address
 * from them. walk turns each absolute link into an offset from the base address and copies the
 * type and address out, so its records don't depend on the buffer afterwards.
 * firstQualifyingAddress then filters those records and formats the first match.
 */
#include "core/device/adapter_records.h"

#include <algorithm>

namespace adapter_records {

namespace {

template <typename T>
T readLittleEndian(const std::uint8_t *at)
{
    T value = 0;
    // Widening to T before the shift lets the same loop build 64-bit links, whose last byte moves
    // up by 56 bits.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = T(value | (T(at[i]) << (8 * i)));
    return value;
}

} // namespace

std::vector<Record> walk(const std::uint8_t *buffer, std::size_t size, std::uintptr_t baseAddress)
{
    std::vector<Record> records;
    std::size_t offset = 0;
    // Record fields are read only up to Type; the tail of the record is not needed.
    constexpr std::size_t kNeeded = kTypeOffset + 4;
    // Testing the size first keeps the unsigned subtraction from wrapping round on a short buffer.
    while (buffer && size >= kNeeded && offset <= size - kNeeded) {
        const std::uint8_t *record = buffer + offset;
        const std::uint32_t length = readLittleEndian<std::uint32_t>(record + kAddressLengthOffset);
        Record read;
        read.type = readLittleEndian<std::uint32_t>(record + kTypeOffset);
        // The stored length may exceed the 8-byte field, so it is capped before the copy.
        const std::size_t kept = std::min<std::size_t>(length, kAddressCapacity);
        read.address.assign(record + kAddressOffset, record + kAddressOffset + kept);
        records.push_back(std::move(read));

        const std::uint64_t next = readLittleEndian<std::uint64_t>(record + kNextOffset);
        if (next == 0 || next < baseAddress)
            break;
        // With a base of 0x1000, a link to 0x12C0 gives offset 704, the nearest one accepted after
        // the first record.
        const std::uint64_t nextOffset = next - baseAddress;
        // The next record starts where this one ends or later; anything nearer overlaps it.
        if (nextOffset < std::uint64_t(offset) + kRecordSize || nextOffset > size)
            break;
        offset = std::size_t(nextOffset);
    }
    return records;
}

std::string formatAddress(const std::vector<std::uint8_t> &address)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0)
            text += ':';
        text += kDigits[address[i] >> 4];
        text += kDigits[address[i] & 0xF];
    }
    return text;
}

std::optional<std::string> firstQualifyingAddress(const std::vector<Record> &records)
{
    for (const Record &record : records) {
        if (record.type != kTypeEthernet && record.type != kTypeWireless)
            continue;
        if (record.address.size() != 6
            || std::all_of(record.address.begin(), record.address.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        return formatAddress(record.address);
    }
    return std::nullopt;
}

} // namespace adapter_records
