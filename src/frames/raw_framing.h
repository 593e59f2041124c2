#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frames/feed_arrivals.h"
#include "frames/frame_finder.h"

// The framings that put a sync word before each frame: the camera header, a sync word and a
// fixed frame, a sync word and a length. From a sync word on, the header (or the length) says
// where the frame ends, and the bytes up to there are the frame unsearched. A header that cannot
// be (an unknown version or format, a length that is not the pixels', a JPEG length whose
// payload does not begin FF D8) is passed over by one byte, and the search for the next sync
// word goes on; bytes between frames, such as a device's text, are passed over likewise.
class RawFraming final : public FrameFinder {
public:
    explicit RawFraming(const Framing& framing);

    void feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us,
              const OnFrame& on_frame) override;
    void reset(std::uint64_t next_offset = 0) override;
    FinderCounts counts() const override { return totals; }
    std::uint64_t undecided_from() const override;

private:
    struct Header {
        FrameFormat format = FrameFormat::jpeg;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint64_t payload = 0;  // bytes after the header
        std::optional<std::uint32_t> sequence;
        std::uint64_t dropped_before = 0;
    };

    // The header whose sync word stands at `at`, with look_ahead bytes there; nothing when it
    // cannot be one.
    std::optional<Header> read_header(const std::uint8_t* at) const;
    void trust(Header& header);
    void walk(std::span<const std::uint8_t> view, std::uint64_t view_at, const OnFrame& on_frame);
    std::uint64_t keep_from() const { return in_frame ? frame_start : at; }
    void keep(std::span<const std::uint8_t> view, std::uint64_t view_at);

    Framing framing;
    std::size_t header_size;  // the sync word and what follows it before the payload
    std::size_t look_ahead;   // bytes from the sync word on that tell whether a header is sound

    bool in_frame = false;          // a trusted header's payload is arriving
    std::uint64_t at = 0;           // where the search goes on
    std::uint64_t frame_start = 0;  // of the payload in progress
    Header current;
    bool lost = false;  // a header failed since the last frame
    bool framed = false;
    std::optional<std::uint32_t> last_sequence;
    FinderCounts totals;

    std::uint64_t fed = 0;  // the stream offset of the next byte fed
    // The bytes from keep_from() on, beginning at `pending_at`, when they began in an earlier feed.
    std::vector<std::uint8_t> pending;
    std::uint64_t pending_at = 0;
    FeedArrivals arrivals;  // of the bytes from `pending_at` on
};
