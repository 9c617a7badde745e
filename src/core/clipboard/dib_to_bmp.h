#pragma once

// A clipboard bitmap (the CF_DIB block: an info header, maybe colour masks and a colour table, then the
// pixel rows) made into a BMP file an image decoder reads. Plain C++ with no Qt, so the Windows side and
// every test platform run the same rule.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dib_to_bmp {

inline constexpr std::size_t kFileHeaderSize = 14;

struct Result
{
    std::vector<std::uint8_t> bytes;   // the BMP file; empty on failure
    std::string error;                 // why the block was refused; empty on success

    bool ok() const { return error.empty(); }
};

// Where the pixel rows start in the BMP file; an error text when the block cannot hold what its header
// announces.
struct Offset
{
    std::uint32_t value = 0;
    std::string error;
};
Offset pixelOffset(const std::uint8_t *block, std::size_t size);

// The 14-byte file header followed by the whole block, unchanged.
Result wrap(const std::uint8_t *block, std::size_t size);

} // namespace dib_to_bmp
