#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <random>

// Where a JPEG's entropy-coded data lies: from just after its first start-of-scan segment up to
// the next marker that is neither a stuffed byte nor a restart marker.
struct EntropyRange {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Walks the marker segments from the start of image; nothing when `jpeg` has no scan, or a
// segment runs past its end.
std::optional<EntropyRange> entropy_range(const QByteArray& jpeg);

// `jpeg` with `count` bytes of its entropy-coded data changed at places drawn from `random`.
// No byte becomes FF and no byte that follows an FF changes, so no marker appears, vanishes or
// moves: the frame still starts with FF D8 and ends with FF D9. Unchanged when it has no scan.
QByteArray corrupt_entropy(const QByteArray& jpeg, int count, std::mt19937_64& random);

// `jpeg` without its final FF D9, as when the end of a frame is lost.
QByteArray without_end_marker(const QByteArray& jpeg);

// `jpeg` with an APP1 EXIF segment whose second image directory holds `thumbnail`, a complete
// JPEG, placed after the start of image and any JFIF segment. Throws std::invalid_argument when
// the thumbnail does not fit in one segment.
QByteArray with_thumbnail(const QByteArray& jpeg, const QByteArray& thumbnail);

// `jpeg` with a frame header (SOF0 to SOF15) that declares `width` x `height` pixels, each 1 to
// 65535; the data stays as it was. Throws std::invalid_argument when no frame header comes
// before the scan.
QByteArray with_declared_size(QByteArray jpeg, int width, int height);
