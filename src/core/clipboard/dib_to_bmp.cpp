/*
 * Puts a 14-byte file header in front of an unchanged copy of a clipboard bitmap block.
 * pixelOffset works out from the block's info header where the pixel rows begin in the finished
 * file, and wrap calls it before allocating anything, passing on its error text. Numbers are read
 * and written byte by byte as little-endian, so the host's byte order and the block's alignment
 * don't matter.
 */
#include "core/clipboard/dib_to_bmp.h"

#include <cstring>
#include <limits>

namespace dib_to_bmp {

namespace {

// The oldest header that carries the fields read below; later versions only grow at the end.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

std::uint32_t readU32(const std::uint8_t *at)
{
    // Each byte is widened before its shift, so a high last byte never reaches the sign bit of an
    // int.
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t readU16(const std::uint8_t *at)
{
    return std::uint16_t(at[0] | at[1] << 8);
}

void writeU32(std::uint8_t *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

} // namespace

Offset pixelOffset(const std::uint8_t *block, std::size_t size)
{
    if (!block || size < kInfoHeaderSize)
        return {0, "clipboard bitmap of " + std::to_string(size) + " bytes is shorter than its header"};
    const std::uint32_t headerSize = readU32(block);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return {0, "clipboard bitmap header size " + std::to_string(headerSize) + " does not fit a block of "
                       + std::to_string(size) + " bytes"};
    const std::uint16_t bitCount = readU16(block + 14);
    const std::uint32_t compression = readU32(block + 16);
    const std::uint32_t coloursUsed = readU32(block + 32);

    // Counted in 64 bits: the header's numbers are the sender's and may be anything.
    std::uint64_t offset = kFileHeaderSize + std::uint64_t(headerSize);
    // A bare info header with bit fields is followed by its colour masks; later headers hold them inside.
    if (headerSize == kInfoHeaderSize && compression == kBitFields)
        offset += 3 * 4;
    else if (headerSize == kInfoHeaderSize && compression == kAlphaBitFields)
        offset += 4 * 4;
    // A count of 0 means the full palette: at 8 bits that is 256 entries of 4 bytes, so with a
    // 40-byte header and no masks the pixels start at 14 + 40 + 1024 = 1078.
    if (bitCount <= 8)
        offset += 4 * (coloursUsed != 0 ? std::uint64_t(coloursUsed) : std::uint64_t(1) << bitCount);
    if (offset > kFileHeaderSize + std::uint64_t(size))
        return {0, "clipboard bitmap's colour table runs past its block of " + std::to_string(size) + " bytes"};
    return {std::uint32_t(offset), {}};
}

Result wrap(const std::uint8_t *block, std::size_t size)
{
    const Offset offset = pixelOffset(block, size);
    if (!offset.error.empty())
        return {{}, offset.error};
    // The file header holds the total size in 32 bits. pixelOffset never accepts an offset beyond
    // that total, so this check also keeps the offset written below within 32 bits.
    if (size > std::numeric_limits<std::uint32_t>::max() - kFileHeaderSize)
        return {{}, "clipboard bitmap of " + std::to_string(size) + " bytes is too large for a BMP file"};
    Result result;
    result.bytes.resize(kFileHeaderSize + size);
    std::uint8_t *file = result.bytes.data();
    file[0] = 'B';
    file[1] = 'M';
    writeU32(file + 2, std::uint32_t(kFileHeaderSize + size));
    writeU32(file + 6, 0);
    writeU32(file + 10, offset.value);
    std::memcpy(file + kFileHeaderSize, block, size);
    return result;
}

} // namespace dib_to_bmp
