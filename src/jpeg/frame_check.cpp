/*
 * Checks that a frame's markers follow each other as a JPEG's must, and words the first fault
 * found. The two ends are tested first, and only then does a walk go from marker to marker,
 * jumping over segments by their lengths and searching scan data for the next real marker. The
 * final FF D9, known to be there, acts as a sentinel: most loops have no bounds check of their own
 * and rely on it to stop them. The walk keeps what it has seen in members, so one object serves
 * one run.
 */
#include "jpeg/frame_check.h"

#include <bit>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_markers.h"

namespace {

using namespace jpeg_marker;

FrameFault fault(FrameFaultKind kind, std::size_t offset, std::uint8_t marker = 0) {
    return FrameFault{kind, offset, marker};
}

// Walks the frame; `end` is the offset of its final FF D9.
class FrameWalk {
public:
    // Requires FF at `end` and D9 after it, both readable; check_frame() makes sure of that.
    FrameWalk(const std::uint8_t* bytes, std::size_t end) : bytes(bytes), end(end) {}

    std::optional<FrameFault> run() {
        // The FF D8 at the start is already checked, so the walk begins behind it.
        std::size_t at = 2;
        while (true) {
            // Fill bytes: any number of FF before a marker.
            while (at <= end && bytes[at] == prefix && bytes[at + 1] == prefix) {
                // Ends on the last FF of the run, so the byte after it is the marker. With fill
                // before the final FF D9 it stops at `end` itself.
                ++at;
            }
            if (bytes[at] != prefix) {
                return fault(FrameFaultKind::missing_marker, at);
            }
            const std::uint8_t marker = bytes[at + 1];
            if (marker == end_of_image) {
                return at == end ? at_the_end() : fault(FrameFaultKind::end_before_end, at);
            }
            if (marker == start_of_image) {
                return fault(FrameFaultKind::start_inside, at);
            }
            // This marker has no length, so only its two bytes are passed. It cannot reach beyond
            // `end`, because the FF there is not its second byte.
            if (marker == temporary) {
                at += 2;
                continue;
            }
            if (!has_length(marker)) {
                return fault(FrameFaultKind::unexpected_marker, at, marker);
            }
            // Both length bytes must lie before the final marker: with `end` 100, a marker at 97
            // would have its second length byte at 100.
            if (at + 4 > end) {
                return fault(FrameFaultKind::segment_past_end, at, marker);
            }
            // The length is big-endian and counts its own two bytes. For FF E0 00 10 at offset 2
            // it is 16, so the next marker is due at 2 + 2 + 16 = 20.
            const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
            if (length < 2) {
                return fault(FrameFaultKind::short_segment, at, marker);
            }
            const std::size_t segment_end = at + 2 + length;
            // Ending exactly at `end` is allowed, as the final marker then comes next.
            if (segment_end > end) {
                return fault(FrameFaultKind::segment_past_end, at, marker);
            }
            if (is_start_of_frame(marker)) {
                frame_header = true;
            } else if (marker == start_of_scan) {
                if (!frame_header) {
                    return fault(FrameFaultKind::scan_before_header, at);
                }
                scan = true;
                // The length covers only the scan's header; the coded data behind it has no length
                // and must be searched. A further scan comes back through here.
                const auto after = skip_scan_data(segment_end);
                if (!after) {
                    return scan_fault;
                }
                at = *after;
                continue;
            }
            at = segment_end;
        }
    }

private:
    // Reached only at the final marker. A missing frame header is reported before a missing scan.
    std::optional<FrameFault> at_the_end() const {
        if (!frame_header) {
            return fault(FrameFaultKind::no_frame_header, end);
        }
        if (!scan) {
            return fault(FrameFaultKind::no_scan, end);
        }
        return std::nullopt;
    }

    // The offset of the marker that ends the scan data starting at `at` (of the last FF before
    // it, when fill bytes precede it); nothing, with `scan_fault` set, for a fault inside.
    std::optional<std::size_t> skip_scan_data(std::size_t at) {
        // The final FF D9 stops every search, so `at` never passes `end`.
        while (true) {
            at = next_unstuffed(at);
            while (bytes[at + 1] == prefix) {
                ++at;
            }
            const std::uint8_t next = bytes[at + 1];
            // Such a marker belongs to the scan, so its two bytes are passed and the search goes
            // on.
            if (continues_scan(next)) {
                at += 2;
                continue;
            }
            // Told apart from other stray markers because it points to two frames joined together.
            if (next == start_of_image) {
                scan_fault = fault(FrameFaultKind::start_inside, at);
                return std::nullopt;
            }
            if (!may_follow_scan(next)) {
                scan_fault = fault(FrameFaultKind::stray_in_scan, at, next);
                return std::nullopt;
            }
            // Left on the FF, so that run() reads the marker itself and judges it like any other.
            return at;
        }
    }

    // The first FF at or after `at` that is not stuffing (FF 00): most FF bytes of scan data are,
    // so sixteen bytes at a time pass over them without stopping.
    std::size_t next_unstuffed(std::size_t at) const {
#if defined(__SSE2__)
        const __m128i prefixes = _mm_set1_epi8(static_cast<char>(prefix));
        const __m128i zero = _mm_setzero_si128();
        // Sixteen bytes and the one after each: at most up to the final D9.
        for (; at + 16 <= end; at += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
            // Bit i is set where byte i is FF and the byte after it is not 00. For 12 FF 00 FF D9
            // the FF at 1 is dropped and the one at 3 sets the lowest bit, giving `at` + 3.
            const int mask = _mm_movemask_epi8(
                _mm_andnot_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(here, prefixes)));
            if (mask != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
        }
#endif
        // Finishes the last bytes, fewer than sixteen before `end`, or does the whole search
        // without SSE2. The final FF D9 meets the condition, so the loop needs no bound.
        while (bytes[at] != prefix || bytes[at + 1] == stuffing) {
            ++at;
        }
        return at;
    }

    const std::uint8_t* bytes;
    std::size_t end;
    bool frame_header = false;
    bool scan = false;
    // Meaningful only after skip_scan_data() has returned nothing.
    FrameFault scan_fault{FrameFaultKind::stray_in_scan};
};

}  // namespace

std::optional<FrameFault> check_frame(std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    // The size is tested first, as the later indexes would wrap below zero on a shorter frame. FF
    // D8 FF D9 alone passes here and is then reported as having no frame header.
    if (n < 4 || frame[0] != prefix || frame[1] != start_of_image || frame[n - 2] != prefix ||
        frame[n - 1] != end_of_image) {
        return fault(FrameFaultKind::not_delimited, 0);
    }
    return FrameWalk(frame.data(), n - 2).run();
}

std::string fault_text(const FrameFault& fault) {
    switch (fault.kind) {
        case FrameFaultKind::not_delimited:
            return "not from start to end marker";
        case FrameFaultKind::start_inside:
            return "start marker inside the frame";
        case FrameFaultKind::segment_past_end:
            return "segment length past the end";
        case FrameFaultKind::short_segment:
            return "segment length below 2";
        case FrameFaultKind::missing_marker:
            return "no marker where one belongs";
        case FrameFaultKind::scan_before_header:
            return "scan before the frame header";
        case FrameFaultKind::no_frame_header:
            return "no frame header";
        case FrameFaultKind::no_scan:
            return "no scan";
        case FrameFaultKind::end_before_end:
            return "end marker before the end";
        case FrameFaultKind::cut_short:
            // The one text that gives the offset; the walk above does not produce this kind
            // itself.
            return "cut short: a new frame began at byte " + std::to_string(fault.offset);
        case FrameFaultKind::unexpected_marker:
        case FrameFaultKind::stray_in_scan:
            break;
    }
    // The longest text, with " in scan data", takes 36 characters and its terminator, so it fits.
    char text[48];
    std::snprintf(text, sizeof text, "unexpected marker FF %02X%s", fault.marker,
                  fault.kind == FrameFaultKind::stray_in_scan ? " in scan data" : "");
    return text;
}
