#pragma once

#include <cstdint>

// The reader's throughput on 640 x 480 YUYV frames through a pseudo-terminal, `megabytes` a
// round, beside cat's on a pseudo-terminal of its own. False when the set-up failed.
bool run_raw_reader_bench(std::uint64_t megabytes);
