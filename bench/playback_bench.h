#pragma once

#include <cstdint>

// A recording of `megabytes` MB (real JPEG frames and log lines, with frames.csv) made in a
// temporary folder and opened in the shown window as fast as possible: MB/s through the capture
// path, peak memory, and how late a timer on the GUI thread fires. False when the run failed.
bool run_playback_bench(std::uint64_t megabytes);
