#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "console/console_line.h"

class TelemetryStore;

// Feeds the device's values from the console's text lines into a TelemetryStore, each line once,
// in the order the console made them: each value after the frame whose line came before it, at
// the arrival of its line on the frames' clock.
class ConsoleValues {
public:
    // The monotonic arrival of the first byte of the frame with that number, when still known.
    using FrameTime = std::function<std::optional<double>(std::uint64_t number)>;

    // A line's UTC time less `utc_minus_monotonic` is on the frames' clock, as it is live.
    ConsoleValues(TelemetryStore& store, double utc_minus_monotonic);

    // The number of the last line taken, for the console's lines after it.
    std::uint64_t last_line() const { return taken; }
    // Lines after last_line(), oldest first. A played recording's lines carry their recorded
    // times: each frame line whose frame `frame_time` knows sets the clock for the lines after
    // it, so that they stand beside their frames.
    void take(const std::vector<ConsoleLine>& lines, const FrameTime& frame_time);
    // After a Clear: frames are numbered from 1 again, and lines go on being taken.
    void clear();

private:
    TelemetryStore& store;
    const double live_offset;
    double utc_minus_monotonic;
    std::uint64_t taken = 0;
    std::uint64_t after_frame = 0;
};
