#pragma once

#include <cstdint>

// `width` x `height` packed 8-bit RGB pixels (rows of width * 3 bytes, no padding) resampled with
// Lanczos3 to exactly `out_width` x `out_height` packed at `out`, both directions alike,
// enlarging or shrinking. Pixel centres line up; the edges repeat outward. All four sides must
// be at least 1.
void lanczos_resample(const std::uint8_t* pixels, int width, int height, std::uint8_t* out,
                      int out_width, int out_height);
