#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Why the bytes of one frame do not have the structure of a JPEG.
enum class FrameFaultKind {
    not_delimited,       // not FF D8 at the start and FF D9 at the end
    start_inside,        // FF D8 inside the frame: a frame cut short and joined to the next
    segment_past_end,    // a segment's length runs into or past the final end marker
    short_segment,       // a segment's length below 2, which cannot even hold itself
    missing_marker,      // other bytes where the next marker must stand
    unexpected_marker,   // a marker that cannot stand between segments (RSTn, reserved, FF 00)
    stray_in_scan,       // a marker in scan data that neither belongs there nor ends it
    scan_before_header,  // a scan (SOS) before any frame header (SOFn)
    no_frame_header,     // no SOFn before the end marker
    no_scan,             // no SOS before the end marker
    end_before_end,      // an end marker before the last two bytes
    cut_short,           // a new frame's start marker came before the end, at `offset`
};

struct FrameFault {
    FrameFaultKind kind;
    std::size_t offset = 0;   // where in the frame the fault lies
    std::uint8_t marker = 0;  // the marker's second byte, for the kinds about a marker

    bool operator==(const FrameFault&) const = default;
};

// Checks the marker structure of one frame, FF D8 through FF D9 inclusive, in one linear pass
// without decoding: segments by their lengths, scan data by skipping to each FF. Nothing when
// the frame is structurally a JPEG; the first fault otherwise.
std::optional<FrameFault> check_frame(std::span<const std::uint8_t> frame);

// A few words for users, such as "segment length past the end".
std::string fault_text(const FrameFault& fault);
