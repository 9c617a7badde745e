#pragma once

// The few checks the Win32 tests need, without a test framework: a failed check prints where and what,
// and the case's process exits non-zero.

#include <cstdio>

namespace check {

inline int failures = 0;

inline void fail(const char *file, int line, const char *what)
{
    ++failures;
    std::fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, what);
}

} // namespace check

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            check::fail(__FILE__, __LINE__, #condition);                                                     \
    } while (false)

// Stops the case: what follows depends on it.
#define REQUIRE(condition)                                                                                   \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            check::fail(__FILE__, __LINE__, #condition);                                                     \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
