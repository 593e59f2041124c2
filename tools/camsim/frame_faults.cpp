/*
 * Makes altered copies of an encoded JPEG by working on its bytes, without decoding it. The walks
 * go from one marker segment to the next by the length each holds, so marker-like bytes inside a
 * segment, such as those of an embedded thumbnail, are passed over. Nothing is kept between calls;
 * only the random generator handed to corrupt_entropy moves on.
 */
#include "camsim/frame_faults.h"

#include <stdexcept>

#include "jpeg/jpeg_markers.h"

namespace {

using namespace jpeg_marker;

// Marker, length, precision, then the height and the width.
constexpr qsizetype frame_header_height = 5;
// Offsets count from the marker's FF: 2 marker bytes, 2 length bytes and 1 precision byte put the
// height at 5 and 6, the width at 7 and 8.
constexpr qsizetype frame_header_width = 7;
constexpr qsizetype max_segment_length = 0xFFFF;

// Unsigned, because a plain char may be signed, and FF would then read as -1 and never equal the
// marker prefix.
unsigned char byte_at(const QByteArray& bytes, qsizetype at) {
    return static_cast<unsigned char>(bytes[at]);
}

qsizetype big_endian_16(const QByteArray& bytes, qsizetype at) {
    return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

// Whether the marker FF `marker` stands at `at`.
bool marker_at(const QByteArray& jpeg, qsizetype at, std::uint8_t marker) {
    // A negative `at` is allowed: without_end_marker passes size - 2 even for an array shorter
    // than two bytes.
    return at >= 0 && at + 1 < jpeg.size() && byte_at(jpeg, at) == prefix &&
           byte_at(jpeg, at + 1) == marker;
}

// The end of the marker segment at `at`, or nothing when it is not a whole segment.
std::optional<qsizetype> segment_end(const QByteArray& jpeg, qsizetype at) {
    if (at + 4 > jpeg.size() || byte_at(jpeg, at) != prefix) {
        return std::nullopt;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 ends
    // at 20. Even a length of 0 moves the end two bytes on, so the walks cannot stall.
    const qsizetype end = at + 2 + big_endian_16(jpeg, at + 2);
    if (end > jpeg.size()) {
        return std::nullopt;
    }
    return end;
}

void put_16(QByteArray& out, qsizetype at, int value) {
    out[at] = static_cast<char>(value >> 8 & 0xFF);
    out[at + 1] = static_cast<char>(value & 0xFF);
}

void append_16(QByteArray& out, unsigned value) {
    out.append(static_cast<char>(value >> 8 & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

// Little-endian, as the TIFF header "II" declares.
void append_tiff_16(QByteArray& out, unsigned value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8 & 0xFF));
}

void append_tiff_32(QByteArray& out, std::uint32_t value) {
    append_tiff_16(out, value & 0xFFFF);
    append_tiff_16(out, value >> 16);
}

enum TiffType : unsigned { tiff_short = 3, tiff_long = 4 };

void append_tiff_entry(QByteArray& out, unsigned tag, TiffType type, std::uint32_t value) {
    append_tiff_16(out, tag);
    append_tiff_16(out, type);
    append_tiff_32(out, 1);
    // An entry takes 12 bytes whatever its type, so a short fills the first half of the value
    // field and zeros pad the rest. The directory offsets rely on this.
    if (type == tiff_short) {
        append_tiff_16(out, value);
        append_tiff_16(out, 0);
    } else {
        append_tiff_32(out, value);
    }
}

// EXIF data: one directory for the image (orientation upright), a second for the thumbnail.
QByteArray exif_with_thumbnail(const QByteArray& thumbnail) {
    // Offsets count from the "II", 6 bytes into the array. The second directory is at 8 + 2 + 12 +
    // 4 = 26 and the thumbnail at 26 + 2 + 36 + 4 = 68, which is array index 74.
    constexpr std::uint32_t first_directory = 8;
    constexpr std::uint32_t second_directory = first_directory + 2 + 12 + 4;
    constexpr std::uint32_t thumbnail_offset = second_directory + 2 + 3 * 12 + 4;

    // The length is given because the text holds zero bytes, which would otherwise end it early.
    QByteArray exif("Exif\0\0II*\0", 10);
    append_tiff_32(exif, first_directory);
    append_tiff_16(exif, 1);
    append_tiff_entry(exif, 0x0112, tiff_short, 1);  // orientation
    append_tiff_32(exif, second_directory);
    append_tiff_16(exif, 3);
    append_tiff_entry(exif, 0x0103, tiff_short, 6);  // compression: JPEG
    append_tiff_entry(exif, 0x0201, tiff_long, thumbnail_offset);
    append_tiff_entry(exif, 0x0202, tiff_long, static_cast<std::uint32_t>(thumbnail.size()));
    append_tiff_32(exif, 0);
    exif.append(thumbnail);
    return exif;
}

}  // namespace

std::optional<EntropyRange> entropy_range(const QByteArray& jpeg) {
    if (!marker_at(jpeg, 0, start_of_image)) {
        return std::nullopt;
    }
    qsizetype at = 2;
    bool scan = false;
    while (!scan) {
        const auto end = segment_end(jpeg, at);
        if (!end) {
            return std::nullopt;
        }
        scan = byte_at(jpeg, at + 1) == start_of_scan;
        at = *end;
    }
    EntropyRange range{at, at};
    while (range.end + 1 < jpeg.size()) {
        if (byte_at(jpeg, range.end) == prefix) {
            const unsigned char next = byte_at(jpeg, range.end + 1);
            if (!continues_scan(next)) {
                return range;
            }
            // Steps over the FF here and its partner below, so the second byte of a pair is not
            // examined as data.
            ++range.end;
        }
        ++range.end;
    }
    // No closing marker was found, so the data runs to the end, including a last byte the loop
    // could not look at as a pair.
    range.end = jpeg.size();
    return range;
}

QByteArray corrupt_entropy(const QByteArray& jpeg, int count, std::mt19937_64& random) {
    const auto range = entropy_range(jpeg);
    // An empty range would give the distribution below an upper bound less than its lower one.
    if (!range || range->begin == range->end) {
        return jpeg;
    }
    QByteArray corrupted = jpeg;
    std::uniform_int_distribution<qsizetype> place(range->begin, range->end - 1);
    // Starts at 1, since XOR with 0 would leave the byte as it was.
    std::uniform_int_distribution<int> flip(1, 0xFF);
    // Draws that land on a marker byte are skipped; entropy data is mostly other bytes.
    for (int changed = 0, tries = 0; changed < count && tries < count * 100; ++tries) {
        const qsizetype at = place(random);
        const unsigned char old_byte = byte_at(corrupted, at);
        // Changing an FF, or the 00 stuffed after one, could remove or create a marker. Reading at
        // - 1 is in bounds because the range begins after a whole segment.
        if (old_byte == prefix || byte_at(corrupted, at - 1) == prefix) {
            continue;
        }
        const auto new_byte = static_cast<unsigned char>(old_byte ^ flip(random));
        if (new_byte == prefix) {
            continue;
        }
        corrupted[at] = static_cast<char>(new_byte);
        ++changed;
    }
    return corrupted;
}

QByteArray without_end_marker(const QByteArray& jpeg) {
    return marker_at(jpeg, jpeg.size() - 2, end_of_image) ? jpeg.chopped(2) : jpeg;
}

QByteArray with_thumbnail(const QByteArray& jpeg, const QByteArray& thumbnail) {
    const QByteArray exif = exif_with_thumbnail(thumbnail);
    // The 2 is the length field itself, so the EXIF data may take at most 65533 bytes.
    if (exif.size() + 2 > max_segment_length) {
        throw std::invalid_argument("thumbnail too large for one EXIF segment");
    }
    qsizetype at = 2;
    // A JFIF segment keeps its place right after the start of image. If its end cannot be found,
    // the new segment goes in at 2.
    if (jpeg.size() > at + 1 && byte_at(jpeg, at + 1) == app0) {
        at = segment_end(jpeg, at).value_or(at);
    }
    QByteArray segment;
    segment.append(static_cast<char>(prefix));
    segment.append(static_cast<char>(app1));
    append_16(segment, static_cast<unsigned>(exif.size() + 2));
    segment.append(exif);
    return QByteArray(jpeg).insert(at, segment);
}

QByteArray with_declared_size(QByteArray jpeg, int width, int height) {
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) {
        throw std::invalid_argument("a frame header holds sides of 1 to 65535 pixels");
    }
    if (!marker_at(jpeg, 0, start_of_image)) {
        throw std::invalid_argument("not a JPEG");
    }
    for (qsizetype at = 2;;) {
        const auto end = segment_end(jpeg, at);
        if (!end || byte_at(jpeg, at + 1) == start_of_scan) {
            throw std::invalid_argument("no frame header before the scan");
        }
        // The segment must reach the second width byte, at offset 8, before both sides are
        // overwritten. A shorter one is passed over and the walk goes on.
        if (is_start_of_frame(byte_at(jpeg, at + 1)) && *end >= at + frame_header_width + 2) {
            put_16(jpeg, at + frame_header_height, height);
            put_16(jpeg, at + frame_header_width, width);
            return jpeg;
        }
        at = *end;
    }
}
