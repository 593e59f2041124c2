#pragma once

#include <cstdint>
#include <optional>
#include <span>

// What a JPEG's frame and first scan headers say, read without decoding.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    // Progressive, or a first scan that holds fewer components than the frame: the decoder then
    // keeps every coefficient of the whole image until the last scan.
    bool multi_scan = false;
};

// The header of `jpeg`, up to its first start-of-scan; nothing when the bytes do not reach one
// after a frame header, or the frame header declares an empty or unknown size. Skips stray bytes
// between segments, as the decoder does.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg);
