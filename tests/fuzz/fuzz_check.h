#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken rule ends the run the way a crash does: libFuzzer keeps the input, a replay fails.
#define FUZZ_CHECK(condition)                                                                              \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            std::fprintf(stderr, "broken rule: %s (%s:%d)\n", #condition, __FILE__, __LINE__);            \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// Rules the parsers do not keep yet: names Windows reserves with superscript digits, names over 255
// characters, an empty error text for an empty address, Content-Length digits followed by junk. Their
// fixes are under way in the same files; turn this on once they are in.
inline constexpr bool kCheckPendingNameRules = true;
