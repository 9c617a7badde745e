// A CF_DIB block from the clipboard, any bytes: a BMP made of it is the block behind a file header whose
// size is the file's and whose pixel offset lies past the headers and inside the file.
#include "fuzz_check.h"

#include "core/clipboard/dib_to_bmp.h"

#include <cstring>

namespace {

std::uint32_t u32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const dib_to_bmp::Result result = dib_to_bmp::wrap(data, size);
    const dib_to_bmp::Offset offset = dib_to_bmp::pixelOffset(data, size);
    FUZZ_CHECK(result.ok() == offset.error.empty());
    if (!result.ok()) {
        FUZZ_CHECK(result.bytes.empty());
        return 0;
    }
    const std::vector<std::uint8_t> &file = result.bytes;
    FUZZ_CHECK(file.size() == dib_to_bmp::kFileHeaderSize + size);
    FUZZ_CHECK(file[0] == 'B' && file[1] == 'M');
    FUZZ_CHECK(u32(&file[2]) == file.size());
    FUZZ_CHECK(u32(&file[6]) == 0);
    const std::uint32_t pixels = u32(&file[10]);
    FUZZ_CHECK(pixels == offset.value);
    FUZZ_CHECK(pixels >= dib_to_bmp::kFileHeaderSize + u32(data));
    FUZZ_CHECK(pixels <= file.size());
    FUZZ_CHECK(std::memcmp(file.data() + dib_to_bmp::kFileHeaderSize, data, size) == 0);
    return 0;
}
