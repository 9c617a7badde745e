#pragma once

// The adapter list GetAdaptersInfo fills: a chain of IP_ADAPTER_INFO records linked by absolute
// addresses. Plain C++ with no Qt, so the Windows side and every test platform walk it the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace adapter_records {

// Layout of one record in a 64-bit process.
inline constexpr std::size_t kNextOffset = 0;
inline constexpr std::size_t kAddressLengthOffset = 404;
inline constexpr std::size_t kAddressOffset = 408;
inline constexpr std::size_t kAddressCapacity = 8;
inline constexpr std::size_t kTypeOffset = 420;
inline constexpr std::size_t kRecordSize = 704;

// IANA ifType: 6 Ethernet, 71 IEEE 802.11; others are virtual or loop-back.
inline constexpr std::uint32_t kTypeEthernet = 6;
inline constexpr std::uint32_t kTypeWireless = 71;

struct Record
{
    std::uint32_t type = 0;
    std::vector<std::uint8_t> address;
};

// Walks the chain in `buffer`, whose first byte lives at `baseAddress` in memory. A link that points
// outside the buffer, backwards, or into the record it leaves ends the walk, so a damaged buffer yields
// the records read so far instead of a wild or overlapping read.
std::vector<Record> walk(const std::uint8_t *buffer, std::size_t size, std::uintptr_t baseAddress);

// "0A:1B:2C:3D:4E:5F"
std::string formatAddress(const std::vector<std::uint8_t> &address);

// The first Ethernet or wireless adapter with a six-byte, not all-zero address, in the order given.
std::optional<std::string> firstQualifyingAddress(const std::vector<Record> &records);

} // namespace adapter_records
