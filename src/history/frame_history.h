#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "capture/capture_state.h"

// The most recent frames, with their bytes, arrival and verdict, for stepping back through them.
// Frames fall out oldest first once their bytes pass the budget, but the newest stays whatever
// its size: a frame larger than the whole budget is kept until the next comes. Frames come in the
// order they were counted; their numbers rise.
class FrameHistory {
public:
    static constexpr std::size_t default_budget = 256 * 1024 * 1024;
    // The budgets offered, in MiB, by the window and its command line.
    static constexpr int lowest_budget_mib = 16;
    static constexpr int highest_budget_mib = 16 * 1024;

    explicit FrameHistory(std::size_t budget = default_budget) : budget_bytes(budget) {}

    // Adds `frames`, oldest first, then lets the oldest fall out to fit the budget.
    void add(std::vector<CountedFrame> frames);
    // A new budget, which applies at once.
    void set_budget(std::size_t bytes);
    void clear();

    std::size_t budget() const { return budget_bytes; }
    std::size_t size() const { return frames.size(); }
    bool empty() const { return frames.empty(); }
    // The bytes of the frames held.
    std::size_t bytes() const { return held_bytes; }
    // Frames counted since the last clear that never came: numbers skipped between two frames
    // added, as when frames arrive faster than they are taken.
    std::uint64_t missed() const { return missed_frames; }
    // 0 is the oldest held.
    const CountedFrame& at(std::size_t index) const { return frames[index]; }
    const CountedFrame& newest() const { return frames.back(); }
    // Where the frame numbered `number` is, or the first one after it when it is not held (a
    // number never counted, or fallen out); nothing when every frame held is older.
    std::optional<std::size_t> index_at_or_after(std::uint64_t number) const;
    // Changes whenever frames come, fall out or are cleared.
    std::uint64_t generation() const { return changes; }
    // Changes at each clear, after which numbers start again: what was made of a frame before it
    // belongs to another frame of the same number.
    std::uint64_t epoch() const { return clears; }

private:
    void fit_budget();

    std::size_t budget_bytes;
    std::deque<CountedFrame> frames;
    std::size_t held_bytes = 0;
    std::uint64_t last_number = 0;  // of the newest frame added since the last clear
    std::uint64_t missed_frames = 0;
    std::uint64_t changes = 0;
    std::uint64_t clears = 0;
};
