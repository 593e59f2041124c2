/*
 * Turns raw frames into RGB888 through libswscale and describes single pixels from their received
 * bytes. Both paths first check that the byte count fits the format and size, since the plane
 * offsets and pixel indexes after that are not checked again. The converter keeps one scaling
 * context between calls, while the readout needs no library and takes the converted picture only
 * to add the shown colour.
 */
#include "pixels/raw_image.h"

#include <optional>

#include "pixels/sws_library.h"

namespace {

std::optional<AVPixelFormat> sws_format(FrameFormat format) {
    switch (format) {
        case FrameFormat::jpeg:
            // No raw layout to name, which makes convert() return a null image.
            return std::nullopt;
        case FrameFormat::rgb565le:
            return AV_PIX_FMT_RGB565LE;
        case FrameFormat::rgb565be:
            return AV_PIX_FMT_RGB565BE;
        case FrameFormat::rgb888:
            return AV_PIX_FMT_RGB24;
        case FrameFormat::bgr888:
            return AV_PIX_FMT_BGR24;
        case FrameFormat::gray8:
            return AV_PIX_FMT_GRAY8;
        case FrameFormat::gray16le:
            return AV_PIX_FMT_GRAY16LE;
        case FrameFormat::yuyv:
            return AV_PIX_FMT_YUYV422;
        case FrameFormat::uyvy:
            return AV_PIX_FMT_UYVY422;
        case FrameFormat::nv12:
            return AV_PIX_FMT_NV12;
        case FrameFormat::bayer_rggb8:
            return AV_PIX_FMT_BAYER_RGGB8;
        case FrameFormat::bayer_bggr8:
            return AV_PIX_FMT_BAYER_BGGR8;
        case FrameFormat::bayer_grbg8:
            return AV_PIX_FMT_BAYER_GRBG8;
        case FrameFormat::bayer_gbrg8:
            return AV_PIX_FMT_BAYER_GBRG8;
    }
    return std::nullopt;
}

// Bytes per pixel of the first plane's rows.
int row_bytes_per_pixel(FrameFormat format) {
    switch (format) {
        case FrameFormat::rgb888:
        case FrameFormat::bgr888:
            return 3;
        case FrameFormat::rgb565le:
        case FrameFormat::rgb565be:
        case FrameFormat::gray16le:
        case FrameFormat::yuyv:
        case FrameFormat::uyvy:
            return 2;
        // One byte per pixel: gray, the Bayer patterns and the Y plane of NV12, whose chroma rows
        // get their own stride in convert().
        default:
            return 1;
    }
}

bool whole(const RawFrame& frame) {
    const auto size = raw_frame_size(frame.format, frame.width, frame.height);
    // The side limit keeps the casts to int and the row strides in range: 65535 pixels of 3 bytes
    // make 196605 bytes.
    return size && *size == frame.bytes.size() && frame.width <= 65535 && frame.height <= 65535;
}

QString hex(unsigned value, int digits) {
    // toUpper() also raises the prefix, so it is put back: 31 with 4 digits gives "0x001F".
    return QStringLiteral("0x%1").arg(value, digits, 16, QChar('0')).toUpper().replace("0X", "0x");
}

// Which of R, G, B a Bayer pattern's site at (x, y) samples: the pattern names its 2x2 cell
// row by row.
char bayer_site(FrameFormat format, int x, int y) {
    const char* cell = format == FrameFormat::bayer_rggb8   ? "RGGB"
                       : format == FrameFormat::bayer_bggr8 ? "BGGR"
                       : format == FrameFormat::bayer_grbg8 ? "GRBG"
                                                            : "GBRG";
    // For GRBG, site (1, 2) is index 0 * 2 + 1, an R.
    return cell[(y % 2) * 2 + x % 2];
}

}  // namespace

RawImageConverter::~RawImageConverter() {
    // A context exists only if convert() once got the functions, so sws() is not null here.
    if (context != nullptr) {
        sws()->free_context(context);
    }
}

QImage RawImageConverter::convert(const RawFrame& frame) {
    const auto source_format = sws_format(frame.format);
    const Sws* functions = sws();
    if (!source_format || !whole(frame) || functions == nullptr) {
        return {};
    }
    const int width = int(frame.width);
    const int height = int(frame.height);
    // Exact rounding and full chroma, so a colour comes back as near as the format holds it.
    context = functions->get_cached_context(
        context, width, height, *source_format, width, height, AV_PIX_FMT_RGB24,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    QImage image(width, height, QImage::Format_RGB888);
    if (context == nullptr || image.isNull()) {
        return {};
    }
    const std::uint8_t* planes[4] = {frame.bytes.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * row_bytes_per_pixel(frame.format), 0, 0, 0};
    // Interleaved U and V follow the Y plane: in a 4 x 2 frame, Y takes bytes 0 to 7 and the
    // chroma row starts at 8, again 4 bytes long.
    if (frame.format == FrameFormat::nv12) {
        planes[1] = frame.bytes.data() + std::size_t(width) * std::size_t(height);
        strides[1] = width;
    }
    std::uint8_t* targets[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage pads rows to 4 bytes, so 5 pixels take 16 bytes, not 15; the stride must come from
    // the image.
    const int target_strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // Fewer rows written than asked for counts as a failure, so no half-filled picture is
    // returned.
    if (functions->scale(context, planes, strides, 0, height, targets, target_strides) != height) {
        return {};
    }
    return image;
}

QString raw_pixel_readout(const RawFrame& frame, const QImage& shown, int x, int y) {
    if (!whole(frame) || x < 0 || y < 0 || x >= int(frame.width) || y >= int(frame.height)) {
        return {};
    }
    const std::size_t width = frame.width;
    const std::size_t pixel = std::size_t(y) * width + std::size_t(x);
    const std::uint8_t* p = frame.bytes.data();
    QString value;
    switch (frame.format) {
        case FrameFormat::jpeg:
            return {};
        case FrameFormat::gray8:
            // The gray formats return at once, without the shown colour added at the end.
            return QStringLiteral("gray %1").arg(p[pixel]);
        case FrameFormat::gray16le:
            // Low byte first: 0x33 then 0x0C reads as 0x0C33, which is 3123.
            return QStringLiteral("gray16 %1").arg(p[2 * pixel] | p[2 * pixel + 1] << 8);
        case FrameFormat::rgb565le:
            value = hex(p[2 * pixel] | p[2 * pixel + 1] << 8, 4);
            break;
        case FrameFormat::rgb565be:
            value = hex(p[2 * pixel] << 8 | p[2 * pixel + 1], 4);
            break;
        case FrameFormat::rgb888:
        case FrameFormat::bgr888:
            // Bytes in stored order for both formats, so pure red reads 0xFF0000 in rgb888 but
            // 0x0000FF in bgr888.
            value = hex(p[3 * pixel] << 16 | p[3 * pixel + 1] << 8 | p[3 * pixel + 2], 6);
            break;
        case FrameFormat::yuyv:
        case FrameFormat::uyvy: {
            // A pair of pixels shares U and V: Y0 U Y1 V, or U Y0 V Y1.
            const std::uint8_t* pair = p + 2 * (pixel & ~std::size_t(1));
            const bool yuyv = frame.format == FrameFormat::yuyv;
            const int luma = pair[(yuyv ? 0 : 1) + 2 * (x % 2)];
            value = QStringLiteral("Y %1 U %2 V %3")
                        .arg(luma)
                        .arg(pair[yuyv ? 1 : 0])
                        .arg(pair[yuyv ? 3 : 2]);
            break;
        }
        case FrameFormat::nv12: {
            // Each 2 x 2 block shares one U and V: in a 4 x 2 frame, pixel (3, 1) finds them at 8
            // + 0 + 2 = 10 and 11.
            const std::uint8_t* chroma =
                p + width * frame.height + std::size_t(y / 2) * width + std::size_t(x & ~1);
            value = QStringLiteral("Y %1 U %2 V %3").arg(p[pixel]).arg(chroma[0]).arg(chroma[1]);
            break;
        }
        case FrameFormat::bayer_rggb8:
        case FrameFormat::bayer_bggr8:
        case FrameFormat::bayer_grbg8:
        case FrameFormat::bayer_gbrg8:
            value =
                QStringLiteral("%1 %2").arg(QChar(bayer_site(frame.format, x, y))).arg(p[pixel]);
            break;
    }
    // A null picture has width 0, so a frame that could not be converted still gives its raw
    // value.
    if (x >= shown.width() || y >= shown.height()) {
        return value;
    }
    const QColor colour = shown.pixelColor(x, y);
    return QStringLiteral("%1 -> %2, %3, %4")
        .arg(value)
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}
