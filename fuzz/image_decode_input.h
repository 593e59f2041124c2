#pragma once

#include <cstddef>
#include <cstdint>

// How fuzz_image_decode reads its input; make_fuzz_seeds writes its seeds the same way. A header
// of four bytes: the mode (modulo decode_mode_count), then the gallery width, the resample width
// and the resample height, each one byte plus one; then the JPEG bytes. Small sizes keep the
// resampling cheap, so that the time goes to decoding.
enum class DecodeMode : std::uint8_t { full_decode, gallery_width, gallery_pictures };
inline constexpr std::uint8_t decode_mode_count = 3;
inline constexpr std::size_t decode_header_size = 4;
