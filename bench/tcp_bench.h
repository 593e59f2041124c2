#pragma once

#include <cstdint>

// The capture path over loopback TCP beside a pseudo-terminal: pre-made frames, `megabytes` a
// round, then the virtual camera at full speed over each for `camera_seconds`. False when the
// set-up failed.
bool run_tcp_bench(std::uint64_t megabytes, int camera_seconds);
