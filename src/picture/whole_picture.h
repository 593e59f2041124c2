#pragma once

#include <QImage>
#include <cstdint>

#include "picture/frame_picture.h"

// Most pixels a frame measured or compared whole may have: its RGB copy would take gigabytes
// above, where the preview still shows it in tiles.
inline constexpr std::int64_t max_whole_pixels = 40'000'000;

// The whole of a frame's picture (a JPEG, or raw pixels converted) at full size as RGB888, for
// measuring: from its renderer (sharing the renderer's full decode with the preview's tiles) or
// from its bytes. Slow, for a background thread. Throws ImageError when it does not decode or
// holds more than max_whole_pixels.
QImage decode_whole(FrameRenderer& renderer);
QImage decode_whole(const FrameBytes& frame);
