/*
 * Reads an image's size, component count and need for several scans by hopping from segment to
 * segment, never entering entropy-coded data. A frame header is only remembered, a later one
 * replacing an earlier; the result is returned at the first scan header, which settles multi_scan.
 * A length that does not fit ends the walk with nothing.
 */
#include "jpeg/frame_header.h"

#include "jpeg/jpeg_markers.h"

std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg) {
    using namespace jpeg_marker;
    const auto byte = [&](std::size_t at) { return jpeg[at]; };
    const auto word = [&](std::size_t at) { return (int(byte(at)) << 8) | byte(at + 1); };
    std::optional<JpegHeader> header;
    bool progressive = false;
    std::size_t at = 0;
    while (at < jpeg.size()) {
        if (byte(at) != prefix) {
            ++at;  // stray bytes before a marker
            continue;
        }
        while (at < jpeg.size() && byte(at) == prefix) {
            ++at;  // fill bytes
        }
        if (at >= jpeg.size()) {
            break;
        }
        const unsigned char marker = byte(at++);
        if (marker == end_of_image) {
            break;
        }
        if (stands_alone(marker) || marker == stuffing) {
            continue;
        }
        if (at + 2 > jpeg.size()) {
            break;
        }
        const int length = word(at);
        if (length < 2 || at + length > jpeg.size()) {
            break;
        }
        // The fields read end at byte(at + 7), so the length must cover 8 bytes, its own two
        // included.
        if (is_start_of_frame(marker) && length >= 8) {
            header = JpegHeader{word(at + 5), word(at + 3), byte(at + 7), false};
            progressive = is_progressive_frame(marker);
        } else if (marker == start_of_scan && length >= 3) {
            if (!header || header->width == 0 || header->height == 0) {
                return std::nullopt;
            }
            // A first scan naming 1 component of a frame's 3 gives 1 < 3, so more scans must
            // follow.
            header->multi_scan = progressive || byte(at + 2) < header->components;
            return header;
        }
        at += length;
    }
    return std::nullopt;
}
