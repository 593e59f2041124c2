/*
 * Holds frames in a queue that grows at the back and is trimmed at the front to a byte budget. The
 * byte total is kept by hand beside the queue, so whatever adds or removes a frame must adjust it
 * too.
 */
#include "history/frame_history.h"

#include <algorithm>

void FrameHistory::add(std::vector<CountedFrame> taken) {
    if (taken.empty()) {
        return;
    }
    for (CountedFrame& frame : taken) {
        // Numbers start again at 1 after a Clear of the capture.
        if (frame.number > last_number + 1) {
            // After frame 4, frame 7 adds 2, for 5 and 6.
            missed_frames += frame.number - last_number - 1;
        }
        last_number = frame.number;
        held_bytes += static_cast<std::size_t>(frame.data.size());
        frames.push_back(std::move(frame));
    }
    ++changes;
    fit_budget();
}

void FrameHistory::set_budget(std::size_t bytes) {
    budget_bytes = bytes;
    fit_budget();
}

void FrameHistory::clear() {
    frames.clear();
    held_bytes = 0;
    last_number = 0;
    missed_frames = 0;
    ++changes;
    ++clears;
}

std::optional<std::size_t> FrameHistory::index_at_or_after(std::uint64_t number) const {
    // A binary search, which needs the numbers held to rise: when they start again, clear() must
    // come before the next add().
    const auto found = std::lower_bound(
        frames.begin(), frames.end(), number,
        [](const CountedFrame& frame, std::uint64_t wanted) { return frame.number < wanted; });
    if (found == frames.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - frames.begin());
}

void FrameHistory::fit_budget() {
    bool dropped = false;
    while (held_bytes > budget_bytes && frames.size() > 1) {
        held_bytes -= static_cast<std::size_t>(frames.front().data.size());
        frames.pop_front();
        dropped = true;
    }
    if (dropped) {
        ++changes;
    }
}
