/*
 * Turns an image into the raw bytes of a frame and puts a sync word or a header in front of a
 * frame's bytes. encode_pixels first brings the source to 32-bit RGB, then walks it row by row in
 * the one branch its format picks, while small helpers do the colour conversion, rounding and byte
 * order. framed_payload looks at bytes alone, so pixels from encode_pixels and any other payload
 * are handled alike. Nothing is kept between calls: the sequence number comes from the caller.
 */
#include "camsim/raw_frames.h"

#include <algorithm>
#include <cmath>

namespace {

// Held as doubles so that chroma can be averaged over several pixels and rounded only once, in
// byte_of. The zero defaults let the nv12 branch use one as a running sum.
struct Yuv {
    double y = 0;
    double u = 0;
    double v = 0;
};

// The y weights add up to 219, so black gives 16 and white 235. The u and v weights each add up to
// zero, so a gray pixel has both at 128, and the extremes are 16 and 240.
Yuv limited_yuv(QRgb pixel) {
    const double r = qRed(pixel);
    const double g = qGreen(pixel);
    const double b = qBlue(pixel);
    return {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
            128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
            128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
}

// Rounds before clamping, halves away from zero: 127.5 becomes 128. Without the clamp a value
// outside 0 to 255 would wrap when narrowed to a byte.
char byte_of(double value) {
    return char(std::clamp<long>(std::lround(value), 0, 255));
}

// The weights add up to 256, which the shift divides out, and the 128 makes it round to nearest.
// White gives (65280 + 128) >> 8 = 255, so the result fits a byte without a clamp.
int full_luma(QRgb pixel) {
    return (77 * qRed(pixel) + 150 * qGreen(pixel) + 29 * qBlue(pixel) + 128) >> 8;
}

// Lowest byte first: 0x1234 with size 2 gives 34 12. Bytes of `value` beyond `size` are dropped.
// Shifting, rather than copying memory, keeps the order the same on every machine.
void append_le(QByteArray& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += char(value >> (8 * i) & 0xFF);
    }
}

// Counts down so the highest of the `size` bytes goes first: 0x1234 with size 2 gives 12 34.
void append_be(QByteArray& bytes, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) {
        bytes += char(value >> (8 * i) & 0xFF);
    }
}

// Which channel a Bayer site at (x, y) samples: 0 red, 1 green, 2 blue; the pattern names its
// 2x2 cell row by row.
int bayer_channel(FrameFormat format, int x, int y) {
    // GBRG is the fallback for every other format, so the caller must pass only Bayer ones.
    const char* cell = format == FrameFormat::bayer_rggb8   ? "RGGB"
                       : format == FrameFormat::bayer_bggr8 ? "BGGR"
                       : format == FrameFormat::bayer_grbg8 ? "GRBG"
                                                            : "GBRG";
    // The row's parity picks a half of the name and the column's parity the letter in it: (1, 2)
    // in GRBG is index 1, R, so channel 0. Negative coordinates would index before the string.
    const char site = cell[(y % 2) * 2 + x % 2];
    return site == 'R' ? 0 : site == 'G' ? 1 : 2;
}

}  // namespace

QByteArray encode_pixels(const QImage& source, FrameFormat format) {
    // One pixel layout for all branches, whatever the source had. A null image stays null with
    // size 0, so the loops add nothing.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    const auto at = [&](int x, int y) { return image.pixel(x, y); };
    QByteArray bytes;
    // Only saves regrowing: without a known size 0 is reserved and the array grows as needed.
    bytes.reserve(qsizetype(raw_frame_size(format, width, height).value_or(0)));
    switch (format) {
        // There is no pixel layout to write here, so the result is empty.
        case FrameFormat::jpeg:
            break;
        case FrameFormat::rgb565le:
        case FrameFormat::rgb565be:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb p = at(x, y);
                    // Red keeps 5 bits, green 6 and blue 5: (255, 128, 8) becomes 31, 32 and 1,
                    // packed as 0xFC01, which goes out as 01 FC in little endian.
                    const unsigned value = unsigned(qRed(p) >> 3) << 11 |
                                           unsigned(qGreen(p) >> 2) << 5 | unsigned(qBlue(p) >> 3);
                    if (format == FrameFormat::rgb565le) {
                        append_le(bytes, value, 2);
                    } else {
                        append_be(bytes, value, 2);
                    }
                }
            }
            break;
        case FrameFormat::rgb888:
        case FrameFormat::bgr888:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb p = at(x, y);
                    const bool rgb = format == FrameFormat::rgb888;
                    bytes += char(rgb ? qRed(p) : qBlue(p));
                    bytes += char(qGreen(p));
                    bytes += char(rgb ? qBlue(p) : qRed(p));
                }
            }
            break;
        case FrameFormat::gray8:
        case FrameFormat::gray16le:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int luma = full_luma(at(x, y));
                    if (format == FrameFormat::gray8) {
                        bytes += char(luma);
                    } else {
                        // 257 is 0x0101, so the luma byte is repeated in both halves and the full
                        // range is kept: 255 becomes 65535, where a plain shift by 8 would stop at
                        // 65280.
                        append_le(bytes, unsigned(luma) * 257, 2);
                    }
                }
            }
            break;
        case FrameFormat::yuyv:
        case FrameFormat::uyvy:
            for (int y = 0; y < height; ++y) {
                // Two pixels share one u and one v, four bytes in all. With an odd width the last
                // pixel of a row has no partner and is left out.
                for (int x = 0; x + 1 < width; x += 2) {
                    const Yuv a = limited_yuv(at(x, y));
                    const Yuv b = limited_yuv(at(x + 1, y));
                    const char u = byte_of((a.u + b.u) / 2);
                    const char v = byte_of((a.v + b.v) / 2);
                    if (format == FrameFormat::yuyv) {
                        bytes += byte_of(a.y);
                        bytes += u;
                        bytes += byte_of(b.y);
                        bytes += v;
                    } else {
                        bytes += u;
                        bytes += byte_of(a.y);
                        bytes += v;
                        bytes += byte_of(b.y);
                    }
                }
            }
            break;
        case FrameFormat::nv12:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    bytes += byte_of(limited_yuv(at(x, y)).y);
                }
            }
            // The chroma plane follows the whole luma plane, one u and v pair for each 2x2 block:
            // a 4x2 image gives 8 luma bytes, then 4 of chroma. An odd last row or column adds
            // luma but no chroma.
            for (int y = 0; y + 1 < height; y += 2) {
                for (int x = 0; x + 1 < width; x += 2) {
                    Yuv sum;
                    for (const QRgb p : {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}) {
                        const Yuv each = limited_yuv(p);
                        sum.u += each.u;
                        sum.v += each.v;
                    }
                    bytes += byte_of(sum.u / 4);
                    bytes += byte_of(sum.v / 4);
                }
            }
            break;
        case FrameFormat::bayer_rggb8:
        case FrameFormat::bayer_bggr8:
        case FrameFormat::bayer_grbg8:
        case FrameFormat::bayer_gbrg8:
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb p = at(x, y);
                    const int channel = bayer_channel(format, x, y);
                    bytes += char(channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p));
                }
            }
            break;
    }
    return bytes;
}

QByteArray framed_payload(const Framing& framing, FrameFormat format, std::uint32_t width,
                          std::uint32_t height, std::uint32_t sequence, const QByteArray& payload) {
    QByteArray bytes;
    switch (framing.kind) {
        case FramingKind::jpeg:
            return payload;
        case FramingKind::header:
            // The explicit length sets how many bytes are taken. With the fields below the header
            // is 20 bytes: 5 here, 3 for the format, 2 each for width and height, 4 each for
            // payload size and sequence.
            bytes = QByteArray("\xD5\xAA\x96\x5A\x01", 5);
            bytes += char(format == FrameFormat::gray8 ? 1 : 0);
            bytes += char(format == FrameFormat::rgb565le ? 1 : 0);
            bytes += char(0);
            append_le(bytes, width, 2);
            append_le(bytes, height, 2);
            append_le(bytes, std::uint64_t(payload.size()), 4);
            append_le(bytes, sequence, 4);
            break;
        case FramingKind::sync_fixed:
        case FramingKind::sync_length:
            bytes = QByteArray(reinterpret_cast<const char*>(framing.sync.data()),
                               qsizetype(framing.sync.size()));
            if (framing.kind == FramingKind::sync_length) {
                const bool short_length = framing.length_field == LengthField::u16le ||
                                          framing.length_field == LengthField::u16be;
                const bool little = framing.length_field == LengthField::u16le ||
                                    framing.length_field == LengthField::u32le;
                // The length counts the payload alone, not the sync word or itself: 300 bytes as
                // u16be gives 01 2C, as u32le 2C 01 00 00.
                if (little) {
                    append_le(bytes, std::uint64_t(payload.size()), short_length ? 2 : 4);
                } else {
                    append_be(bytes, std::uint64_t(payload.size()), short_length ? 2 : 4);
                }
            }
            break;
    }
    return bytes + payload;
}
