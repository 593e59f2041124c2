#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// What a JPEG's frame and first scan headers say, read without decoding.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    // Progressive, or a first scan that holds fewer components than the frame: the decoder then
    // keeps every coefficient of the whole image until the last scan.
    bool multi_scan = false;
};

// Calls `visit` with each segment with a length before the first start-of-scan, and that one:
// its marker and the bytes after its length field (cut at the end of `jpeg`). Skips stray bytes
// between segments, as the decoder does; stops at the end of the image, at a length that runs
// past the end, or when `visit` returns false.
void for_each_header_segment(
    std::span<const std::uint8_t> jpeg,
    const std::function<bool(std::uint8_t marker, std::span<const std::uint8_t> body)>& visit);

// The header of `jpeg`, up to its first start-of-scan; nothing when the bytes do not reach one
// after a frame header, or the frame header declares an empty or unknown size.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> jpeg);

// One component of a frame header.
struct JpegComponent {
    int id = 0;
    int horizontal = 1;  // sampling factors, 1..4
    int vertical = 1;
    int table = 0;  // its quantisation table, 0..3
};

// How a JPEG was coded, from its tables and frame header, for an estimate of its quality.
struct JpegCoding {
    // Quantisation tables by their number, in natural (row by row) order.
    std::array<std::optional<std::array<std::uint16_t, 64>>, 4> tables;
    std::vector<JpegComponent> components;
    bool progressive = false;
};

// The tables and frame header before the first scan; nothing without a frame header.
std::optional<JpegCoding> read_jpeg_coding(std::span<const std::uint8_t> jpeg);
