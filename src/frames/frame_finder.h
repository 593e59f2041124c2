#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frames/frame_format.h"
#include "frames/framing.h"
#include "jpeg/frame_check.h"

// The longest frame any reader of the stream takes whole: the window's mebibyte. A frame still
// open once it has passed is given up.
inline constexpr std::size_t max_frame_size = 1048576;
// The shortest JPEG frame taken, FF D8 through FF D9 inclusive.
inline constexpr std::size_t min_jpeg_size = 100;

// One frame as the finder hands it out, once.
struct FoundFrame {
    std::uint64_t offset = 0;  // of its first byte in the stream fed since the last reset
    // Its bytes, valid only while it is handed out; empty for a frame given up.
    std::span<const std::uint8_t> bytes;
    // Arrival of its first and its last byte: the times of the feeds that brought them.
    std::int64_t first_byte_us = 0;
    std::int64_t last_byte_us = 0;
    // Why it is broken; nothing for a sound frame.
    std::optional<FrameFault> fault;
    // Longer than max_frame_size: given up unseen, its bytes are not kept.
    bool given_up = false;
    FrameFormat format = FrameFormat::jpeg;
    // Picture size and sequence number, for the framings that say them; 0 and nothing for
    // JPEG, whose header the decoder reads. A raw frame's bytes are its pixels alone, without
    // the sync word, header or length before them.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::uint64_t> sequence;
    // The numbers the device gave frames between the one before and this one that never
    // arrived, as FinderCounts::dropped counts them: where a gap is.
    std::uint64_t dropped_before = 0;
    // The bytes just before `offset` that framed it: a raw frame's sync word and header (or
    // length); none for a JPEG, whose markers are its own.
    std::uint32_t framing_bytes = 0;
};

// What a finder saw of the device's framing since the last reset.
struct FinderCounts {
    // Times the framing was lost (a sync word whose header or length could not be) and found
    // again by a frame after it.
    std::uint64_t resyncs = 0;
    // Frames the device numbered that never arrived, for the framings with sequence numbers.
    std::uint64_t dropped = 0;
};

// Finds the frames of a stream fed in order, in any pieces: the same bytes give the same frames
// however they are cut. It keeps only what the frame in progress needs, at most max_frame_size
// bytes and one piece.
//
// Times are microseconds on the caller's clock, which never goes back: whole numbers carry a
// recording's times (microseconds since it began) exactly, and a monotonic clock's seconds to
// well below a read's length.
class FrameFinder {
public:
    using OnFrame = std::function<void(const FoundFrame&)>;

    virtual ~FrameFinder() = default;
    // The next bytes of the stream, brought by a read at `arrival_us`; each frame they complete
    // goes to `on_frame` before feed returns.
    virtual void feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us,
                      const OnFrame& on_frame) = 0;
    // Forgets everything fed; the next byte fed is at stream offset `next_offset`.
    virtual void reset(std::uint64_t next_offset = 0) = 0;
    // JPEG markers carry no numbers and cannot be lost: nothing to count.
    virtual FinderCounts counts() const { return {}; }
    // The stream offset of the first byte fed that may still turn out to belong to a frame (a
    // frame in progress, its framing bytes with it, or what may begin one); every byte before it
    // is settled, inside a frame handed out or in none.
    virtual std::uint64_t undecided_from() const = 0;
};

// Throws std::invalid_argument for a framing parse_framing would not give.
std::unique_ptr<FrameFinder> make_frame_finder(const Framing& framing);
