#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/feed_arrivals.h"
#include "frames/frame_finder.h"

// JPEG frames found by following their markers. A frame begins at FF D8 followed by FF. Segments
// with a length are passed over by their length (so an FF D9 inside a thumbnail or a comment does
// not end the frame); in scan data FF 00 and RSTn are data, FF D9 ends the frame, and FF D8 ends
// it as cut short and begins the next one. Bytes that are no JPEG structure fall back to the
// plain rule: the first FF D9 after the start marker ends the frame, broken. Frames below
// min_jpeg_size are dropped; one longer than max_frame_size is given up.
class JpegFraming final : public FrameFinder {
public:
    void feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us,
              const OnFrame& on_frame) override;
    void reset(std::uint64_t next_offset = 0) override;
    std::uint64_t undecided_from() const override;

private:
    enum class Step {
        search,  // for a start marker
        marker,  // a marker stands at `at`
        scan,    // scan data from `at`
        plain,   // the first FF D9 from `at` ends the frame
    };

    // Walks `view`, which begins at stream offset `view_at`, as far as its bytes go.
    void walk(std::span<const std::uint8_t> view, std::uint64_t view_at, const OnFrame& on_frame);
    // Keeps what the walk needs of `view` next time.
    void keep(std::span<const std::uint8_t> view, std::uint64_t view_at);
    // The frame in progress ends before `end`, cut short by a start marker there or not; the
    // search goes on from `end`.
    void end_frame(std::span<const std::uint8_t> view, std::uint64_t view_at, std::uint64_t end,
                   bool cut_short, const OnFrame& on_frame);
    void fall_back();
    void give_up(const OnFrame& on_frame);

    Step step = Step::search;
    std::uint64_t at = 0;           // the next byte the walk looks at
    std::uint64_t frame_start = 0;  // of the frame in progress
    bool after_scan = false;        // the marker at `at` ends scan data
    bool fell_back = false;         // the frame in progress is no JPEG structure
    // What the walk saw of the frame in progress: a frame it walked to its end with a frame
    // header before its first scan, and only markers that may follow scan data after each, is
    // sound; the structural check tells why any other is broken.
    bool frame_header = false;
    bool scan = false;
    bool doubtful = false;
    // Where the walk has been: a frame that falls back after it went past an FF D9 is walked
    // again from that end, once; frames that begin before this go on forward alone.
    std::uint64_t walked_to = 0;
    std::uint64_t fed = 0;  // the stream offset of the next byte fed
    // The bytes from the frame in progress (or the search's last byte) on, beginning at
    // `pending_at`, when a feed ended before the frame did.
    std::vector<std::uint8_t> pending;
    std::uint64_t pending_at = 0;
    FeedArrivals arrivals;  // of the bytes from `pending_at` on
};
