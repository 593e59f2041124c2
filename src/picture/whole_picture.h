#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

class JpegRenderer;

// Most pixels a frame measured or compared whole may have: its RGB copy would take gigabytes
// above, where the preview still shows it in tiles.
inline constexpr std::int64_t max_whole_pixels = 40'000'000;

// The whole of a JPEG at full size as RGB888, for measuring: from its renderer (sharing the
// renderer's full decode with the preview's tiles) or from its bytes. Slow, for a background
// thread. Throws ImageError when it does not decode or holds more than max_whole_pixels.
QImage decode_whole(JpegRenderer& renderer);
QImage decode_whole(const QByteArray& jpeg);
