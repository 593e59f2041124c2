#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What one piece of a frame is.
enum class SegmentKind {
    marker,     // a marker, with its segment when it has a length
    scan_data,  // the entropy-coded data after a scan header, restart markers included
    stray,      // bytes where a marker belongs
    unlisted,   // the rest of a frame with too many pieces to list
};

struct FrameSegment {
    SegmentKind kind = SegmentKind::marker;
    std::size_t offset = 0;   // its first byte: the first FF of a marker, fill bytes included
    std::size_t size = 0;     // its bytes in the frame, up to the frame's end at most
    std::uint8_t marker = 0;  // the marker's second byte, for kind marker
    std::optional<std::size_t> length;  // the segment's length field, when it has one
    std::size_t restarts = 0;           // restart markers, for scan data

    bool operator==(const FrameSegment&) const = default;
};

// More pieces than this end in one unlisted piece: a hostile frame can hold half a million.
inline constexpr std::size_t max_listed_segments = 10000;

// The pieces of `frame` in order, covering every byte, as a reader of its structure shows them.
// It walks on through what check_frame() refuses: a length that runs past the end is cut at the
// end, bytes that are no marker become one stray piece up to the next FF.
std::vector<FrameSegment> frame_segments(std::span<const std::uint8_t> frame);

// The marker's short name: "SOI", "SOF2", "DHT", "APP1", "RST3", "COM"; "RES" for reserved ones.
std::string marker_name(std::uint8_t marker);

// What a piece says, in a few words: a frame header's size and sampling, the tables a segment
// defines, an APPn's identifier, a comment's text.
std::string segment_details(std::span<const std::uint8_t> frame, const FrameSegment& segment);

// The index of the piece that holds `offset`; the last piece for an offset past them. `segments`
// is not empty.
std::size_t segment_holding(const std::vector<FrameSegment>& segments, std::size_t offset);
