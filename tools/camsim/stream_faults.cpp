/*
 * Produces the bytes of three streams that never form complete frames, in pieces of whatever size
 * the caller asks for. Every piece is filled byte by byte from one seeded generator, after the
 * rest of a real JPEG header in the endless mode. The state between calls, above all the last byte
 * given out, carries the rules over the joins, so cutting the stream into other piece sizes
 * doesn't change its bytes.
 */
#include "camsim/stream_faults.h"

#include <algorithm>
#include <stdexcept>

#include "camsim/frame_faults.h"
#include "camsim/frame_stream.h"
#include "jpeg/jpeg_markers.h"

namespace {

using namespace jpeg_marker;

// What garbage has instead of a D8 after an FF.
constexpr unsigned char not_a_start = 0x00;
constexpr unsigned char start_marker[] = {prefix, start_of_image, prefix};
constexpr int start_marker_size = 3;
// A start marker every KiB on average.
constexpr int most_filler = 2045;
// Filler below 80 holds neither FF nor D9, so no end marker can form after a start marker.
constexpr unsigned char filler_mask = 0x7F;

}  // namespace

FaultStream::FaultStream(const CamsimOptions& options) : mode(options.mode), random(options.seed) {
    if (mode != StreamMode::garbage && mode != StreamMode::starts && mode != StreamMode::endless) {
        throw std::invalid_argument("not a mode without frames");
    }
    if (mode == StreamMode::endless) {
        // Only size and quality are carried over, so the other settings of the options have no
        // effect on the header.
        CamsimOptions plain;
        plain.size = options.size;
        plain.quality = options.quality;
        const QByteArray frame = FrameMaker(plain).make(1, QString()).bytes;
        header = frame.first(entropy_range(frame).value().begin);
    }
}

QByteArray FaultStream::next(qsizetype count) {
    QByteArray out(count, Qt::Uninitialized);
    char* bytes = out.data();
    qsizetype at = 0;
    if (mode == StreamMode::endless) {
        // Zero once the header is used up. With a header of 600 bytes and pieces of 500, the first
        // piece is all header and the second has 100 bytes of it, then 400 of scan data.
        const qsizetype from_header = std::min(count, header.size() - header_sent);
        std::copy_n(header.constData() + header_sent, from_header, bytes);
        header_sent += from_header;
        at = from_header;
        if (from_header > 0) {
            // The first scan byte depends on the byte before it, so the header's last byte has to
            // be remembered like a generated one.
            last = static_cast<unsigned char>(bytes[from_header - 1]);
        }
    }
    for (; at < count; ++at) {
        switch (mode) {
            case StreamMode::garbage:
                last = garbage_byte();
                break;
            case StreamMode::starts:
                last = starts_byte();
                break;
            // The constructor lets only three modes through, so this is the endless one.
            default:
                last = scan_byte();
                break;
        }
        bytes[at] = static_cast<char>(last);
    }
    return out;
}

// Uses each 64-bit draw for eight bytes, lowest first: 0x1122334455667788 gives 88, then 77, and
// so on to 11.
unsigned char FaultStream::random_byte() {
    if (random_bytes_left == 0) {
        random_bits = random();
        random_bytes_left = 8;
    }
    const auto byte = static_cast<unsigned char>(random_bits);
    random_bits >>= 8;
    --random_bytes_left;
    return byte;
}

unsigned char FaultStream::garbage_byte() {
    const unsigned char byte = random_byte();
    return last == prefix && byte == start_of_image ? not_a_start : byte;
}

unsigned char FaultStream::starts_byte() {
    // Both start at 0, so the very first byte opens a unit.
    if (unit_at == unit_size) {
        unit_at = 0;
        const int high = random_byte();
        const int low = random_byte();
        // A unit is the marker and 0 to 2045 filler bytes. Random bytes 0A and 00 make 2560, which
        // leaves 514 after the modulo, so the unit is 517 bytes long.
        unit_size = start_marker_size + (high << 8 | low) % (most_filler + 1);
    }
    const int at = unit_at++;
    return at < start_marker_size ? start_marker[at] : random_byte() & filler_mask;
}

// Entropy-coded data: an FF is always followed by a stuffed 00, so no marker ever appears.
unsigned char FaultStream::scan_byte() {
    return last == prefix ? stuffing : random_byte();
}
