#pragma once

#include <cstdint>

// ostrell-capture, the real program as a child: a recorded stream of `file_mb` megabytes read
// with --input, and the virtual camera at full speed through a pseudo-terminal for `seconds`.
// Prints MB/s, bytes lost, frames missing or differing and the child's peak resident memory,
// and, for scale, what a plain read loop takes from a pseudo-terminal here. False when the
// set-up failed.
bool run_capture_bench(std::uint64_t file_mb, int seconds);
