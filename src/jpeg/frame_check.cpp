#include "jpeg/frame_check.h"

#include <bit>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t marker_prefix = 0xFF;
constexpr std::uint8_t stuffing = 0x00;
constexpr std::uint8_t temporary = 0x01;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;
constexpr std::uint8_t start_of_scan = 0xDA;
constexpr std::uint8_t first_restart = 0xD0;
constexpr std::uint8_t last_restart = 0xD7;
constexpr std::uint8_t huffman_tables = 0xC4;
constexpr std::uint8_t jpeg_extension = 0xC8;
constexpr std::uint8_t arithmetic_conditioning = 0xCC;
constexpr std::uint8_t expand_reference = 0xDF;
constexpr std::uint8_t first_app = 0xE0;
constexpr std::uint8_t last_app = 0xEF;
constexpr std::uint8_t comment = 0xFE;

bool is_restart(std::uint8_t marker) {
    return marker >= first_restart && marker <= last_restart;
}

bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != huffman_tables &&
           marker != jpeg_extension && marker != arithmetic_conditioning;
}

// Markers followed by a length: frame headers, tables, scans, APPn, COM and the reserved
// extensions; everything from C0 to FE but the start, end and restart markers.
bool has_length(std::uint8_t marker) {
    return marker >= 0xC0 && marker < marker_prefix && !is_restart(marker) &&
           marker != start_of_image && marker != end_of_image;
}

// Markers that may end scan data and begin what follows a scan: tables, restart interval,
// line count, the next scan, APPn, COM, the hierarchical ones and the end of the image.
bool may_follow_scan(std::uint8_t marker) {
    return marker == huffman_tables || marker == arithmetic_conditioning ||
           (marker >= end_of_image && marker <= expand_reference) ||
           (marker >= first_app && marker <= last_app) || marker == comment;
}

FrameFault fault(FrameFaultKind kind, std::size_t offset, std::uint8_t marker = 0) {
    return FrameFault{kind, offset, marker};
}

// Walks the frame; `end` is the offset of its final FF D9.
class FrameWalk {
public:
    FrameWalk(const std::uint8_t* bytes, std::size_t end) : bytes(bytes), end(end) {}

    std::optional<FrameFault> run() {
        std::size_t at = 2;
        while (true) {
            // Fill bytes: any number of FF before a marker.
            while (at <= end && bytes[at] == marker_prefix && bytes[at + 1] == marker_prefix) {
                ++at;
            }
            if (bytes[at] != marker_prefix) {
                return fault(FrameFaultKind::missing_marker, at);
            }
            const std::uint8_t marker = bytes[at + 1];
            if (marker == end_of_image) {
                return at == end ? at_the_end() : fault(FrameFaultKind::end_before_end, at);
            }
            if (marker == start_of_image) {
                return fault(FrameFaultKind::start_inside, at);
            }
            if (marker == temporary) {
                at += 2;
                continue;
            }
            if (!has_length(marker)) {
                return fault(FrameFaultKind::unexpected_marker, at, marker);
            }
            if (at + 4 > end) {
                return fault(FrameFaultKind::segment_past_end, at, marker);
            }
            const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
            if (length < 2) {
                return fault(FrameFaultKind::short_segment, at, marker);
            }
            const std::size_t segment_end = at + 2 + length;
            if (segment_end > end) {
                return fault(FrameFaultKind::segment_past_end, at, marker);
            }
            if (is_frame_header(marker)) {
                frame_header = true;
            } else if (marker == start_of_scan) {
                if (!frame_header) {
                    return fault(FrameFaultKind::scan_before_header, at);
                }
                scan = true;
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
            while (bytes[at + 1] == marker_prefix) {
                ++at;
            }
            const std::uint8_t next = bytes[at + 1];
            if (next == stuffing || is_restart(next)) {
                at += 2;
                continue;
            }
            if (next == start_of_image) {
                scan_fault = fault(FrameFaultKind::start_inside, at);
                return std::nullopt;
            }
            if (!may_follow_scan(next)) {
                scan_fault = fault(FrameFaultKind::stray_in_scan, at, next);
                return std::nullopt;
            }
            return at;
        }
    }

    // The first FF at or after `at` that is not stuffing (FF 00): most FF bytes of scan data are,
    // so sixteen bytes at a time pass over them without stopping.
    std::size_t next_unstuffed(std::size_t at) const {
#if defined(__SSE2__)
        const __m128i prefix = _mm_set1_epi8(static_cast<char>(marker_prefix));
        const __m128i zero = _mm_setzero_si128();
        // Sixteen bytes and the one after each: at most up to the final D9.
        for (; at + 16 <= end; at += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
            const int mask = _mm_movemask_epi8(
                _mm_andnot_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(here, prefix)));
            if (mask != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
        }
#endif
        while (bytes[at] != marker_prefix || bytes[at + 1] == stuffing) {
            ++at;
        }
        return at;
    }

    const std::uint8_t* bytes;
    std::size_t end;
    bool frame_header = false;
    bool scan = false;
    FrameFault scan_fault{FrameFaultKind::stray_in_scan};
};

}  // namespace

std::optional<FrameFault> check_frame(std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    if (n < 4 || frame[0] != marker_prefix || frame[1] != start_of_image ||
        frame[n - 2] != marker_prefix || frame[n - 1] != end_of_image) {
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
        case FrameFaultKind::unexpected_marker:
        case FrameFaultKind::stray_in_scan:
            break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "unexpected marker FF %02X%s", fault.marker,
                  fault.kind == FrameFaultKind::stray_in_scan ? " in scan data" : "");
    return text;
}
