#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/image_info.h"

class Clock;

// Smallest image the scanner accepts, FF D8 through FF D9 inclusive.
inline constexpr std::size_t min_jpeg_size = 100;
// How many records the image list keeps.
inline constexpr std::size_t max_held_images = 2;

// Scans the whole buffer for images (FF D8 FF ... first FF D9 after it, at least 100 bytes),
// appends a record of each to `images` and keeps the last two. Linear in the buffer's length:
// after the first start marker without an end marker nothing later can end either, and only
// the records that survive the cut to two are copied, and not even those when a record already
// held has the same bytes (they are shared with it).
void scan_jpeg(std::span<const std::uint8_t> raw_data, ImageList& images, const Clock& clock);

// Position of the first `first, second` byte pair at or after `from` with the pair wholly
// inside `bytes`, or bytes.size() when there is none.
std::size_t find_byte_pair(std::span<const std::uint8_t> bytes, std::size_t from,
                           std::uint8_t first, std::uint8_t second);
