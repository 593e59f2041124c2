#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/jpeg_markers.h"

// Smallest image the scanner accepts, FF D8 through FF D9 inclusive.
inline constexpr std::size_t min_jpeg_size = 100;

// Where one complete image stands in the scanned bytes.
struct ImageSpan {
    std::size_t start = 0;  // the FF of FF D8
    std::size_t end = 0;    // the D9 of FF D9
    std::size_t size() const { return end - start + 1; }
    bool operator==(const ImageSpan&) const = default;
};

// Whether `candidate`, from a start marker FF D8 in `bytes` through the first FF D9 after it, is
// an image: the start marker's third byte is FF, and it is at least min_jpeg_size bytes.
inline bool is_jpeg_image(std::span<const std::uint8_t> bytes, const ImageSpan& candidate) {
    return candidate.size() >= min_jpeg_size && bytes[candidate.start + 2] == jpeg_marker::prefix;
}

// Every image in `bytes`, in order: from a start marker FF D8 whose third byte is FF through the
// first FF D9 after it, at least min_jpeg_size bytes. A start marker without an end marker ends
// the scan (nothing after it can end either), so the cost is linear in the bytes. The scan
// resumes after each candidate's end, accepted or not.
std::vector<ImageSpan> find_jpeg_images(std::span<const std::uint8_t> bytes);
// The same into `found`, which is emptied first: a caller that scans again and again keeps its
// memory rather than taking fresh pages for every scan.
void find_jpeg_images(std::span<const std::uint8_t> bytes, std::vector<ImageSpan>& found);

// Position of the first `first, second` byte pair at or after `from` with the pair wholly
// inside `bytes`, or bytes.size() when there is none.
std::size_t find_byte_pair(std::span<const std::uint8_t> bytes, std::size_t from,
                           std::uint8_t first, std::uint8_t second);
