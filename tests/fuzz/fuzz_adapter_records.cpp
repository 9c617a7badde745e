// The adapter buffer as Windows might hand it over, damaged anywhere: the walk reads only whole records
// that do not overlap, and an address it gives is a real MAC address's text.
#include "fuzz_check.h"

#include "core/device/adapter_records.h"

#include <cstring>

using namespace adapter_records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first eight bytes say where the buffer lives, so the links can point anywhere in or near it.
    if (size < 8)
        return 0;
    std::uint64_t base = 0;
    std::memcpy(&base, data, 8);
    const std::uint8_t *buffer = data + 8;
    const std::size_t length = size - 8;

    const std::vector<Record> records = walk(buffer, length, std::uintptr_t(base));
    constexpr std::size_t kNeeded = kTypeOffset + 4;
    const std::size_t fitting = length < kNeeded ? 0 : (length - kNeeded) / kRecordSize + 1;
    FUZZ_CHECK(records.size() <= fitting);
    for (const Record &record : records) {
        FUZZ_CHECK(record.address.size() <= kAddressCapacity);
        const std::string text = formatAddress(record.address);
        FUZZ_CHECK(text.size() == (record.address.empty() ? 0 : record.address.size() * 3 - 1));
    }
    if (const std::optional<std::string> address = firstQualifyingAddress(records)) {
        FUZZ_CHECK(address->size() == 17);
        FUZZ_CHECK(*address != "00:00:00:00:00:00");
    }
    return 0;
}
