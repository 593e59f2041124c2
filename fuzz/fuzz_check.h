#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise: say which, then abort, so that libFuzzer keeps the input as a crash.
inline void fuzz_check(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", promise);
        std::abort();
    }
}
