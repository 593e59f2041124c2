#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"

using Bytes = std::vector<std::uint8_t>;

// The least the scanner takes for an image: FF D8 FF, then `fill`, ending FF D9; `size` bytes in
// all.
inline Bytes scanner_image(std::size_t size, std::uint8_t fill = 0x00) {
    Bytes bytes(size, fill);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[2] = 0xFF;
    bytes[size - 2] = 0xFF;
    bytes[size - 1] = 0xD9;
    return bytes;
}

// The scanning rule as plainly as it can be written: try every position, search each start
// marker's end to the end of the buffer, take every accepted image.
inline std::vector<ImageSpan> literal_images(const Bytes& raw) {
    std::vector<ImageSpan> found;
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (n > 0 && i < n - 1) {
        if (raw[i] == 0xFF && raw[i + 1] == 0xD8) {
            std::size_t j = i + 2;
            while (j < n - 1 && !(raw[j] == 0xFF && raw[j + 1] == 0xD9)) {
                ++j;
            }
            if (j < n - 1) {
                const std::size_t e = j + 1;
                if (e - i + 1 >= 100 && raw[i + 2] == 0xFF) {
                    found.push_back({i, e});
                }
                i = e + 1;
                continue;
            }
        }
        ++i;
    }
    return found;
}

// What a reader that saw `stream` whole counts: its frames, each once, and how many of them the
// structural check calls broken.
struct StreamFrames {
    std::uint64_t frames = 0;
    std::uint64_t broken = 0;
};
inline StreamFrames counts_in(std::span<const std::uint8_t> stream) {
    StreamFrames counts;
    for (const ImageSpan& image : find_jpeg_images(stream)) {
        ++counts.frames;
        counts.broken += check_frame(stream.subspan(image.start, image.size())) ? 1 : 0;
    }
    return counts;
}
