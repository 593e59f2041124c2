#pragma once

#include <cstdint>

// The reader's sustained throughput through a pseudo-terminal, `megabytes` a round, and how long
// stopping it takes mid-stream. False when the set-up failed.
bool run_reader_bench(std::uint64_t megabytes);
