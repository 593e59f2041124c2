/*
 * Splits a frame into adjoining pieces and puts each into words for display. SegmentWalk moves
 * through the bytes by offset: each step adds what it found and returns where the next piece
 * starts, and a scan header brings the entropy-coded data behind it along. segment_details() needs
 * the same frame the piece came from, because SegmentBody finds the segment's contents again from
 * the piece's offset and size. Malformed bytes do not stop the walk: lengths are cut at the
 * frame's end, and the details then say how much is there.
 */
#include "jpeg/frame_segments.h"

#include <algorithm>
#include <cstdio>

#include "jpeg/jpeg_markers.h"

namespace {

using namespace jpeg_marker;

FrameSegment piece_of(SegmentKind kind, std::size_t offset, std::size_t size,
                      std::uint8_t marker = 0) {
    FrameSegment piece;
    piece.kind = kind;
    piece.offset = offset;
    piece.size = size;
    piece.marker = marker;
    return piece;
}

// Walks the frame from its first byte.
class SegmentWalk {
public:
    explicit SegmentWalk(std::span<const std::uint8_t> frame) : bytes(frame) {}

    std::vector<FrameSegment> run() {
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (pieces.size() + 1 == max_listed_segments) {
                add(piece_of(SegmentKind::unlisted, at, bytes.size() - at));
                break;
            }
            // Both steps return an offset beyond `at`, the end of what they added, so the loop
            // always advances and no byte falls between two pieces.
            at = bytes[at] == prefix ? marker_at(at) : stray_at(at);
        }
        // A member is not moved out by a plain return, so the move saves copying the list. It also
        // leaves the walk spent: run() is for one call.
        return std::move(pieces);
    }

private:
    void add(FrameSegment piece) { pieces.push_back(piece); }

    std::size_t stray_at(std::size_t at) {
        // The byte at `at` is not FF here, so the next FF lies further on and the piece is never
        // empty.
        const std::size_t next = find_prefix(at);
        add(piece_of(SegmentKind::stray, at, next - at));
        return next;
    }

    std::size_t marker_at(std::size_t start) {
        std::size_t at = start;
        while (at + 1 < bytes.size() && bytes[at + 1] == prefix) {
            ++at;  // fill bytes
        }
        // The FFs run to the frame's end with no byte to name a marker, so the whole run becomes
        // one stray piece.
        if (at + 1 >= bytes.size()) {
            add(piece_of(SegmentKind::stray, start, bytes.size() - start));
            return bytes.size();
        }
        const std::uint8_t marker = bytes[at + 1];
        // The size counts from the first fill byte: FF FF FF D8 at start 0 leaves `at` at 2 and
        // gives 4 bytes.
        FrameSegment piece = piece_of(SegmentKind::marker, start, at + 2 - start, marker);
        if (!has_length(marker)) {
            add(piece);
            return at + 2;
        }
        if (at + 4 <= bytes.size()) {
            const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
            // The length counts from its own first byte at at + 2. With start 20, no fill bytes
            // and length 16 the segment ends at 38, size 18; in a frame of 30 bytes it is cut to
            // size 10, while `length` keeps the declared 16.
            piece.length = length;
            // A length below 2 cannot hold itself: only the marker and the length field count.
            piece.size = std::min(at + 2 + std::max<std::size_t>(length, 2), bytes.size()) - start;
        } else {
            // Fewer than two bytes remain for the length field, so `length` stays unset, which
            // marker_details() reports as cut short.
            piece.size = bytes.size() - start;
        }
        add(piece);
        const std::size_t end = start + piece.size;
        return marker == start_of_scan ? scan_data_at(end) : end;
    }

    // Up to the FF of the first marker that neither continues the scan data nor fills.
    std::size_t scan_data_at(std::size_t start) {
        std::size_t restarts = 0;
        std::size_t at = start;
        while (true) {
            at = find_prefix(at);
            // Keeps the first FF of a run, so that fill bytes before the ending marker go to that
            // marker's piece and not to the scan data. In 12 FF FF D9 the data is the single byte
            // 12, and the next piece starts at the first FF.
            std::size_t marker_at = at;
            while (at + 1 < bytes.size() && bytes[at + 1] == prefix) {
                ++at;
            }
            // Either no FF was found or only FFs remain; with no marker to end the data,
            // everything left belongs to it.
            if (at + 1 >= bytes.size()) {
                at = bytes.size();
                break;
            }
            if (!continues_scan(bytes[at + 1])) {
                at = marker_at;
                break;
            }
            // Stuffing and restarts are both two bytes to step over, but only restarts are
            // counted.
            restarts += is_restart(bytes[at + 1]) ? 1 : 0;
            at += 2;
        }
        // A marker right after the scan header, or a header that reaches the frame's end, leaves
        // no data and adds no piece.
        if (at > start) {
            FrameSegment piece = piece_of(SegmentKind::scan_data, start, at - start);
            piece.restarts = restarts;
            add(piece);
        }
        return at;
    }

    std::size_t find_prefix(std::size_t at) const {
        // `at` may equal the frame's size, where the search is empty; the size is also the answer
        // when no FF is left.
        const auto found = std::find(bytes.begin() + std::ptrdiff_t(at), bytes.end(), prefix);
        return std::size_t(found - bytes.begin());
    }

    std::span<const std::uint8_t> bytes;
    std::vector<FrameSegment> pieces;
};

// Holds at most 95 characters and cuts the rest, so text of variable length from the frame is
// appended by the callers instead of being formatted here.
std::string printed(const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The bytes of a segment after its length field, as far as the frame holds them.
class SegmentBody {
public:
    SegmentBody(std::span<const std::uint8_t> frame, const FrameSegment& segment) {
        const std::size_t marker_end = segment.offset + segment.size;
        // The length field ends 2 bytes after the marker, which ends after the fill bytes.
        std::size_t at = segment.offset;
        while (at + 1 < marker_end && frame[at + 1] == prefix) {
            ++at;
        }
        // Skips the FF, the marker byte and the two length bytes. A segment at offset 100 with one
        // fill byte and size 20 has its marker's FF at 101, so the body is the 15 bytes from 105
        // up to 120. The minimum gives an empty body when the length field itself is cut.
        const std::size_t begin = std::min(at + 4, marker_end);
        body = frame.subspan(begin, marker_end - begin);
    }

    std::size_t size() const { return body.size(); }
    // byte() and word() do not check their offsets, so callers ask here first, with a count of 2
    // before a word().
    bool has(std::size_t at, std::size_t count = 1) const { return at + count <= body.size(); }
    std::uint8_t byte(std::size_t at) const { return body[at]; }
    unsigned word(std::size_t at) const { return unsigned(body[at]) << 8 | body[at + 1]; }
    std::span<const std::uint8_t> bytes() const { return body; }

private:
    std::span<const std::uint8_t> body;
};

const char* frame_kind(std::uint8_t marker) {
    // Indexed by the marker's distance from C0, so C2 gives "progressive". The empty entries are
    // C4, C8 and CC, which is_start_of_frame() rejects; the caller must have asked it, or the
    // index could leave the table.
    static const char* const kinds[16] = {
        "baseline",
        "extended sequential",
        "progressive",
        "lossless",
        "",
        "differential sequential",
        "differential progressive",
        "differential lossless",
        "",
        "extended sequential, arithmetic",
        "progressive, arithmetic",
        "lossless, arithmetic",
        "",
        "differential sequential, arithmetic",
        "differential progressive, arithmetic",
        "differential lossless, arithmetic",
    };
    return kinds[marker - first_frame_header];
}

std::string frame_header_details(std::uint8_t marker, const SegmentBody& body) {
    std::string text = frame_kind(marker);
    // Six fixed bytes come first: precision, height, width, component count. 08 04 38 07 80 03
    // reads as "1920 x 1080, 8-bit, 3 components", the width printed first though it is stored
    // second.
    if (!body.has(0, 6)) {
        return text + ", header cut short";
    }
    text += printed(", %u x %u, %u-bit, %u components", body.word(3), body.word(1), body.byte(0),
                    body.byte(5));
    const std::size_t components = body.byte(5);
    // Each component takes three bytes, the middle one holding both sampling factors: 22 prints as
    // 2x2. The declared count may exceed what the body holds, so each entry is checked too.
    for (std::size_t c = 0; c < components && body.has(6 + 3 * c, 3); ++c) {
        const std::uint8_t sampling = body.byte(7 + 3 * c);
        text += printed(c == 0 ? ", sampling %ux%u" : " %ux%u", sampling >> 4, sampling & 0x0F);
    }
    return text;
}

std::string scan_header_details(const SegmentBody& body) {
    if (!body.has(0)) {
        return "header cut short";
    }
    const std::size_t components = body.byte(0);
    std::string text = printed("%zu component%s", components, components == 1 ? "" : "s");
    // The count byte is followed by two bytes per component, so with 3 components the closing
    // three bytes start at 7. There 00 3F 00 prints as "spectral 0-63, approximation 0/0".
    const std::size_t tail = 1 + 2 * components;
    if (body.has(tail, 3)) {
        text += printed(", spectral %u-%u, approximation %u/%u", body.byte(tail),
                        body.byte(tail + 1), body.byte(tail + 2) >> 4, body.byte(tail + 2) & 0x0F);
    }
    return text;
}

std::string huffman_details(const SegmentBody& body) {
    std::string text;
    std::size_t at = 0;
    // Several tables may share one segment. Each has a byte for class and number, 16 counts of
    // codes by length, then as many symbols as the counts add up to.
    while (body.has(at, 17)) {
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16; ++i) {
            symbols += body.byte(at + i);
        }
        text += printed("%s%s %u", text.empty() ? "" : ", ", body.byte(at) >> 4 ? "AC" : "DC",
                        body.byte(at) & 0x0F);
        // Counts adding up to 12 put the next table 29 bytes on. A sum larger than the body only
        // makes the next has() fail.
        at += 17 + symbols;
    }
    return text.empty() ? "no table" : text;
}

std::string quantization_details(const SegmentBody& body) {
    std::string text;
    std::size_t at = 0;
    // Only a table's first byte is required, so one cut short is still named.
    while (body.has(at)) {
        const bool wide = body.byte(at) >> 4 != 0;
        text += printed("%stable %u (%s)", text.empty() ? "" : ", ", body.byte(at) & 0x0F,
                        wide ? "16-bit" : "8-bit");
        // 64 values of one or two bytes follow the first byte: a 130-byte body lists two 8-bit
        // tables, at 0 and 65.
        at += 1 + (wide ? 128 : 64);
    }
    return text.empty() ? "no table" : text;
}

// An APPn's identifier, the text up to its first zero byte; and a JPEG held inside, as a
// thumbnail is.
std::string application_details(const SegmentBody& body) {
    std::string text;
    for (std::size_t at = 0; body.has(at) && body.byte(at) != 0 && text.size() < 40; ++at) {
        const std::uint8_t c = body.byte(at);
        // Bytes outside printable ASCII become dots, so control characters from the frame do not
        // reach the display.
        text += c >= 0x20 && c < 0x7F ? char(c) : '.';
    }
    text = text.empty() ? "no identifier" : "\"" + text + "\"";
    const std::span<const std::uint8_t> bytes = body.bytes();
    const std::uint8_t start[] = {prefix, start_of_image, prefix};
    const auto inner = std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start));
    if (inner != bytes.end()) {
        // The offset counts from the first byte after the length field, not from the start of the
        // frame.
        text += printed(", holds a JPEG (thumbnail) at +%zu", std::size_t(inner - bytes.begin()));
    }
    return text;
}

std::string comment_details(const SegmentBody& body) {
    std::string text = "\"";
    // The opening quote counts towards the 60, so at most 59 bytes are shown, which is why the
    // dots appear from the 60th byte on.
    for (std::size_t at = 0; body.has(at) && text.size() < 60; ++at) {
        const std::uint8_t c = body.byte(at);
        text += c >= 0x20 && c < 0x7F ? char(c) : '.';
    }
    return text + (body.size() > 59 ? "...\"" : "\"");
}

std::string marker_details(std::span<const std::uint8_t> frame, const FrameSegment& segment) {
    const std::uint8_t marker = segment.marker;
    if (marker == start_of_image) {
        return "start of image";
    }
    if (marker == end_of_image) {
        return "end of image";
    }
    if (is_restart(marker)) {
        return "restart";
    }
    // Must come before the length test below, since these markers never have a length and would be
    // reported as cut short.
    if (!has_length(marker)) {
        return marker == temporary ? "" : "not a marker that may stand here";
    }
    const SegmentBody body(frame, segment);
    if (!segment.length) {
        return "length cut short";
    }
    std::string text;
    if (is_start_of_frame(marker)) {
        text = frame_header_details(marker, body);
    } else if (marker == start_of_scan) {
        text = scan_header_details(body);
    } else if (marker == huffman_tables) {
        text = huffman_details(body);
    } else if (marker == quantization_tables) {
        text = quantization_details(body);
    } else if (marker == restart_interval && body.has(0, 2)) {
        text = printed("every %u MCUs", body.word(0));
    } else if (marker == line_count && body.has(0, 2)) {
        text = printed("%u lines", body.word(0));
    } else if (marker >= app0 && marker <= last_app) {
        text = application_details(body);
    } else if (marker == comment) {
        text = comment_details(body);
    }
    // The declared length without its own two bytes; a length below 2 counts as 2 and wants
    // nothing. Length 1000 with 300 bytes present adds "cut short: 300 of 998 bytes", whatever the
    // details above could still read.
    const std::size_t wanted = std::max<std::size_t>(*segment.length, 2) - 2;
    if (body.size() < wanted) {
        text +=
            printed("%scut short: %zu of %zu bytes", text.empty() ? "" : "; ", body.size(), wanted);
    }
    return text;
}

}  // namespace

std::vector<FrameSegment> frame_segments(std::span<const std::uint8_t> frame) {
    return SegmentWalk(frame).run();
}

std::string marker_name(std::uint8_t marker) {
    if (is_start_of_frame(marker)) {
        return printed("SOF%u", marker - first_frame_header);
    }
    if (is_restart(marker)) {
        return printed("RST%u", marker - first_restart);
    }
    if (marker >= app0 && marker <= last_app) {
        return printed("APP%u", marker - app0);
    }
    if (marker >= first_extension && marker < comment) {
        return printed("JPG%u", marker - first_extension);
    }
    // C4, C8 and CC lie among the frame headers but are left out by is_start_of_frame(), so they
    // get their names here.
    switch (marker) {
        case temporary:
            return "TEM";
        case huffman_tables:
            return "DHT";
        case jpeg_extension:
            return "JPG";
        case arithmetic_conditioning:
            return "DAC";
        case start_of_image:
            return "SOI";
        case end_of_image:
            return "EOI";
        case start_of_scan:
            return "SOS";
        case quantization_tables:
            return "DQT";
        case line_count:
            return "DNL";
        case restart_interval:
            return "DRI";
        case hierarchical:
            return "DHP";
        case expand_reference:
            return "EXP";
        case comment:
            return "COM";
        default:
            return "RES";
    }
}

std::string segment_details(std::span<const std::uint8_t> frame, const FrameSegment& segment) {
    switch (segment.kind) {
        case SegmentKind::marker:
            return marker_details(frame, segment);
        case SegmentKind::scan_data:
            return segment.restarts == 0
                       ? "entropy-coded data"
                       : printed("entropy-coded data, %zu restart markers", segment.restarts);
        case SegmentKind::stray:
            return "bytes where a marker belongs";
        case SegmentKind::unlisted:
            return printed("not listed: more than %zu pieces", max_listed_segments);
    }
    return {};
}

std::size_t segment_holding(const std::vector<FrameSegment>& segments, std::size_t offset) {
    // Finds the first piece that starts beyond the offset; the one before it holds the offset.
    // This relies on ascending offsets, as frame_segments() lists them. With pieces at 0, 2 and
    // 20, offset 5 stops at index 2 and gives 1, and offset 500 gives 2.
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), offset,
        [](std::size_t at, const FrameSegment& segment) { return at < segment.offset; });
    return after == segments.begin() ? 0 : std::size_t(after - segments.begin()) - 1;
}
