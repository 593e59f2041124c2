// The frame inspector's pieces of the input, checked against the structural check and the header
// reader: the pieces cover every byte in order; a frame the check finds sound is pieces the
// check's way (a start, segments whose lengths fit, an end, nothing stray), and, when a decoder
// would read it, its frame header piece gives the size the header reader reads. The coding the
// quality estimate reads from any input stays within what a header can say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "jpeg/frame_check.h"
#include "jpeg/frame_header.h"
#include "jpeg/frame_segments.h"
#include "measures/jpeg_quality.h"

namespace {

bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::uint16_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

void check_cover(std::span<const std::uint8_t> frame, const std::vector<FrameSegment>& pieces) {
    std::size_t next = 0;
    for (const FrameSegment& piece : pieces) {
        fuzz_check(piece.offset == next && piece.size > 0, "each piece starts where one ended");
        next += piece.size;
        marker_name(piece.marker);
        segment_details(frame, piece);
    }
    fuzz_check(next == frame.size(), "the pieces cover every byte");
    fuzz_check(pieces.size() <= max_listed_segments + 1, "a frame lists a bounded number");
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        fuzz_check(segment_holding(pieces, pieces[k].offset) == k &&
                       segment_holding(pieces, pieces[k].offset + pieces[k].size - 1) == k,
                   "the piece holding an offset is the one that covers it");
    }
}

void check_sound(std::span<const std::uint8_t> frame, const std::vector<FrameSegment>& pieces) {
    fuzz_check(pieces.front().kind == SegmentKind::marker && pieces.front().marker == 0xD8 &&
                   pieces.back().kind == SegmentKind::marker && pieces.back().marker == 0xD9,
               "a sound frame's pieces begin with its start and end with its end");
    // The header reader is held to frames a decoder reads: one frame header, and scan headers
    // that hold their component count. The structural check passes a second frame header and a
    // scan header of length 2, which a decoder refuses before it allocates anything.
    std::optional<JpegHeader> frame_header;
    int frame_headers = 0;
    bool short_scan_header = false;
    for (const FrameSegment& piece : pieces) {
        fuzz_check(piece.kind != SegmentKind::stray, "a sound frame has nothing stray");
        if (piece.kind != SegmentKind::marker || !piece.length) {
            continue;
        }
        fuzz_check(*piece.length >= 2 && piece.size >= 2 + *piece.length,
                   "a sound frame's segments hold their lengths");
        const std::size_t payload = piece.offset + piece.size - (*piece.length - 2);
        if (is_frame_header(piece.marker)) {
            ++frame_headers;
            if (*piece.length >= 8) {
                frame_header =
                    JpegHeader{big_endian(frame, payload + 3), big_endian(frame, payload + 1),
                               frame[payload + 5], false};
            }
        }
        short_scan_header = short_scan_header || (piece.marker == 0xDA && *piece.length < 3);
    }
    if (frame_headers != 1 || short_scan_header) {
        return;
    }
    const std::optional<JpegHeader> read = read_jpeg_header(frame);
    if (read) {
        fuzz_check(frame_header && read->width == frame_header->width &&
                       read->height == frame_header->height &&
                       read->components == frame_header->components,
                   "the header reader reads the size of the frame header piece");
    } else {
        fuzz_check(!frame_header || frame_header->width == 0 || frame_header->height == 0,
                   "the header reader reads a frame header of a known size");
    }
}

void check_coding(std::span<const std::uint8_t> frame) {
    const std::optional<JpegCoding> coding = read_jpeg_coding(frame);
    if (!coding) {
        return;
    }
    fuzz_check(coding->components.size() <= 255, "a frame header holds at most 255 components");
    for (const JpegComponent& component : coding->components) {
        fuzz_check(component.table >= 0 && component.table <= 3 && component.horizontal >= 1 &&
                       component.horizontal <= 15 && component.vertical >= 1 &&
                       component.vertical <= 15,
                   "a component names a table and sampling factors a header can hold");
    }
    const std::optional<int> quality = estimate_jpeg_quality(*coding);
    fuzz_check(!quality || (*quality >= 1 && *quality <= 100), "a quality is 1 to 100");
    chroma_subsampling(*coding);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    const std::vector<FrameSegment> pieces = frame_segments(frame);
    if (frame.empty()) {
        fuzz_check(pieces.empty(), "nothing has no pieces");
        return 0;
    }
    check_cover(frame, pieces);
    check_coding(frame);
    if (!check_frame(frame) && pieces.size() <= max_listed_segments) {
        check_sound(frame, pieces);
    }
    return 0;
}
