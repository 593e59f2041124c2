#pragma once

#include <cstdint>

// The History window stepped through 1,000 frames of 1280x960, the history's memory under the
// camera's frames at full speed, and a video of a 1 GB stream of frames; false on a failure.
bool run_history_bench(std::uint64_t video_mb);
