/*
 * Reads what a JPEG's header segments declare, without decoding any picture data. One walker finds
 * the segments up to the first scan and hands each to a callback; two readers build on it, one for
 * size and scan layout, the other for quantisation tables and sampling. Damaged input ends the
 * walk quietly, and the readers then judge whether what they gathered is enough.
 */
#include "jpeg/frame_header.h"

#include "jpeg/jpeg_markers.h"

#include <algorithm>

void for_each_header_segment(
    std::span<const std::uint8_t> jpeg,
    const std::function<bool(std::uint8_t marker, std::span<const std::uint8_t> body)>& visit) {
    using namespace jpeg_marker;
    std::size_t at = 0;
    while (at < jpeg.size()) {
        if (jpeg[at] != prefix) {
            ++at;  // stray bytes before a marker
            continue;
        }
        while (at < jpeg.size() && jpeg[at] == prefix) {
            ++at;  // fill bytes
        }
        if (at >= jpeg.size()) {
            return;
        }
        const std::uint8_t marker = jpeg[at++];
        if (marker == end_of_image) {
            return;
        }
        // Neither has a length field, so reading one here would take unrelated bytes for a length.
        if (stands_alone(marker) || marker == stuffing) {
            continue;
        }
        if (at + 2 > jpeg.size()) {
            return;
        }
        // The length includes its own two bytes: 00 43 is 67, so the body has 65 and the step
        // below is 67. A length under 2 would make the body's size wrap around.
        const std::size_t length = (std::size_t(jpeg[at]) << 8) | jpeg[at + 1];
        if (length < 2 || at + length > jpeg.size()) {
            return;
        }
        // Coded data follows a start-of-scan, where lengths no longer lead from one segment to the
        // next.
        if (!visit(marker, jpeg.subspan(at + 2, length - 2)) || marker == start_of_scan) {
            return;
        }
        at += length;
    }
}

namespace {

// Big-endian; the caller must have checked that `at` + 1 lies inside `body`.
int word(std::span<const std::uint8_t> body, std::size_t at) {
    return (int(body[at]) << 8) | body[at + 1];
}

}  // namespace

std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg) {
    using namespace jpeg_marker;
    std::optional<JpegHeader> header;
    bool progressive = false;
    bool scanned = false;
    for_each_header_segment(jpeg, [&](std::uint8_t marker, std::span<const std::uint8_t> body) {
        // Six bytes reach through the component count. A body of 08 04 38 07 80 03 gives height
        // 1080, width 1920 and 3 components. A later frame header replaces an earlier one here,
        // whereas read_jpeg_coding() keeps the first.
        if (is_start_of_frame(marker) && body.size() >= 6) {
            header = JpegHeader{word(body, 3), word(body, 1), body[5], false};
            progressive = is_progressive_frame(marker);
        } else if (marker == start_of_scan && !body.empty()) {
            if (!header || header->width == 0 || header->height == 0) {
                header.reset();
                return false;
            }
            // The first byte of the scan's body is its component count: 1 in a frame of 3 means
            // that more scans must follow.
            header->multi_scan = progressive || body[0] < header->components;
            scanned = true;
        }
        return true;
    });
    // A frame header alone is not enough, since `multi_scan` is known only from a scan.
    return scanned ? header : std::nullopt;
}

namespace {

// Where each coefficient of a DQT's zigzag order sits in the 8 x 8 block.
constexpr std::array<std::uint8_t, 64> natural_order = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The tables of one DQT segment, each a precision and number byte and 64 values of 8 or 16 bits.
void read_tables(std::span<const std::uint8_t> body, JpegCoding& coding) {
    std::size_t at = 0;
    // One segment may hold several tables: a body of 130 bytes is two 8-bit tables of 65. A bad
    // number or a table cut short ends the reading, and the tables before it stay.
    while (at < body.size()) {
        const bool wide = (body[at] >> 4) != 0;
        const int number = body[at] & 0x0F;
        const std::size_t size = wide ? 128 : 64;
        if (number > 3 || at + 1 + size > body.size()) {
            return;
        }
        std::array<std::uint16_t, 64> table{};
        for (std::size_t k = 0; k < 64; ++k) {
            // The third value in the segment, k = 2, goes to place 8, the start of the second row.
            table[natural_order[k]] =
                wide ? std::uint16_t(word(body, at + 1 + 2 * k)) : body[at + 1 + k];
        }
        // A table sent again under the same number replaces the earlier one.
        coding.tables[std::size_t(number)] = table;
        at += 1 + size;
    }
}

}  // namespace

std::optional<JpegCoding> read_jpeg_coding(std::span<const std::uint8_t> jpeg) {
    using namespace jpeg_marker;
    JpegCoding coding;
    bool framed = false;
    for_each_header_segment(jpeg, [&](std::uint8_t marker, std::span<const std::uint8_t> body) {
        if (marker == quantization_tables) {
            read_tables(body, coding);
        } else if (is_start_of_frame(marker) && body.size() >= 6 && !framed) {
            framed = true;
            coding.progressive = is_progressive_frame(marker);
            const std::size_t count = body[5];
            // Stops at the last component whose three bytes are all there, whatever count is
            // declared.
            for (std::size_t c = 0; c < count && 6 + 3 * c + 2 < body.size(); ++c) {
                const std::uint8_t* component = &body[6 + 3 * c];
                // The second byte packs both sampling factors: 0x21 is 2 across and 1 down. A
                // factor of 0 is raised to 1, and the mask keeps the table number within the four
                // of `tables`.
                coding.components.push_back({component[0], std::max(1, component[1] >> 4),
                                             std::max(1, component[1] & 0x0F),
                                             component[2] & 0x03});
            }
        }
        return true;
    });
    return framed ? std::optional(coding) : std::nullopt;
}
