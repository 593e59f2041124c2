/*
 * Fetches a frame's full-size picture in one region, after checking its pixel count so that an
 * oversized one is refused before any decoding of the region.
 */
#include "picture/whole_picture.h"

#include <QString>

#include "picture/jpeg_image.h"

QImage decode_whole(FrameRenderer& renderer) {
    const QSize size = renderer.size();
    // Widened first, as 50000 x 50000 would overflow an int; exactly 40,000,000 pixels still pass.
    if (std::int64_t{size.width()} * size.height() > max_whole_pixels) {
        throw ImageError(QStringLiteral("%1 x %2 pixels is above the %3 megapixels measured")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(max_whole_pixels / 1'000'000)
                             .toStdString());
    }
    return renderer.region(QRect(QPoint(), size));
}

QImage decode_whole(const FrameBytes& frame) {
    return decode_whole(*make_frame_renderer(frame));
}
