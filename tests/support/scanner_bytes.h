#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frames/frame_finder.h"
#include "jpeg/frame_check.h"

using Bytes = std::vector<std::uint8_t>;

// The least the finder takes for a frame: FF D8 FF, then `fill`, ending FF D9; `size` bytes in
// all. Without a JPEG's structure, it falls back to the plain rule and is broken.
inline Bytes scanner_image(std::size_t size, std::uint8_t fill = 0x00) {
    Bytes bytes(size, fill);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[2] = 0xFF;
    bytes[size - 2] = 0xFF;
    bytes[size - 1] = 0xD9;
    return bytes;
}

// A frame as the plain rendition of the rule finds it.
struct PlainFrame {
    std::size_t offset = 0;
    std::size_t size = 0;  // 0 for one given up
    bool cut_short = false;
    bool fell_back = false;
    bool given_up = false;
    bool operator==(const PlainFrame&) const = default;
};

// The JPEG framing as plainly as it can be written, over the whole stream at once, one position
// after another: what the finder must hand out fed the same bytes in any pieces, in order.
inline std::vector<PlainFrame> plain_frames(std::span<const std::uint8_t> b) {
    constexpr std::size_t longest = max_frame_size;
    const std::size_t n = b.size();
    std::vector<PlainFrame> found;
    const auto take = [&](std::size_t start, std::size_t end, bool cut, bool fell_back) {
        if (end - start >= min_jpeg_size) {
            found.push_back({start, end - start, cut, fell_back, false});
        }
    };
    std::size_t walked_to = 0;  // a frame that begins before it falls back forward alone
    std::size_t i = 0;
    while (i + 2 < n) {
        if (!(b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF)) {
            ++i;
            continue;
        }
        const std::size_t s = i;
        std::size_t p = s + 2;
        bool after_scan = false;
        bool in_scan = false;
        bool plain = false;
        bool open = true;  // the stream ended inside the frame
        while (true) {
            if (p - s > longest - 2) {
                found.push_back({s, 0, false, false, true});
                i = s + longest - 1;
                open = false;
                break;
            }
            if (p + 1 >= n) {
                break;
            }
            if (plain) {
                if (b[p] == 0xFF && b[p + 1] == 0xD9) {
                    take(s, p + 2, false, true);
                    i = p + 2;
                    open = false;
                    break;
                }
                ++p;
                continue;
            }
            if (in_scan) {
                const std::uint8_t next = b[p + 1];
                if (b[p] == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) {
                    in_scan = false;
                    after_scan = true;
                } else {
                    ++p;
                }
                continue;
            }
            const std::uint8_t m = b[p + 1];
            bool no_structure = b[p] != 0xFF;
            if (no_structure) {
            } else if (m == 0xFF) {
                ++p;
                continue;
            } else if (m == 0xD9) {
                take(s, p + 2, false, false);
                i = p + 2;
                open = false;
                break;
            } else if (m == 0xD8) {
                take(s, p, true, false);
                i = p;
                open = false;
                break;
            } else if (after_scan && (m == 0x00 || (m >= 0xD0 && m <= 0xD7))) {
                p += 2;
                in_scan = true;
                continue;
            } else if (m == 0x01) {
                p += 2;
                continue;
            } else if (m < 0xC0 || (m >= 0xD0 && m <= 0xD9)) {
                no_structure = true;
            } else if (p + 3 >= n) {
                break;
            } else {
                const std::size_t length = std::size_t(b[p + 2]) << 8 | b[p + 3];
                if (length < 2) {
                    no_structure = true;
                } else {
                    p += 2 + length;
                    after_scan = false;
                    in_scan = m == 0xDA;
                    continue;
                }
            }
            // The first FF D9 after the start marker ends it, unless the frame began in bytes
            // walked again: then the next one from here.
            const std::size_t failed_at = p;
            if (s >= walked_to) {
                p = s + 2;
            }
            walked_to = std::max(walked_to, failed_at);
            plain = true;
        }
        if (open) {
            break;
        }
    }
    return found;
}

// What a reader that saw `stream` whole counts: its frames, each once, and the broken ones.
struct StreamFrames {
    std::uint64_t frames = 0;
    std::uint64_t broken = 0;
};
inline StreamFrames counts_in(std::span<const std::uint8_t> stream) {
    StreamFrames counts;
    for (const PlainFrame& frame : plain_frames(stream)) {
        if (frame.given_up) {
            continue;
        }
        ++counts.frames;
        counts.broken += frame.cut_short || frame.fell_back ||
                                 check_frame(stream.subspan(frame.offset, frame.size))
                             ? 1
                             : 0;
    }
    return counts;
}
