#pragma once

// Needs <vips/vips8> included first (GIO, which it includes, has members named `signals`, a
// macro once Qt is in) and the test linked with libvips.
#include <QByteArray>
#include <QImage>
#include <random>

// Noise: its scan data holds FF bytes, stuffed as FF 00, as a photograph's does.
inline QImage noise_image(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xFF000000u);
        }
    }
    return image;
}

// The noise through libvips, for the encodings Qt's writer does not make.
inline QByteArray vips_jpeg(vips::VOption* options) {
    const vips::VImage noise = vips::VImage::gaussnoise(
        48, 40, vips::VImage::option()->set("mean", 128.0)->set("sigma", 60.0));
    const vips::VImage rgb =
        vips::VImage::bandjoin({noise, noise.rot90(), noise.flip(VIPS_DIRECTION_HORIZONTAL)})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VipsBlob* blob = rgb.jpegsave_buffer(options->set("strip", true)->set("Q", 90));
    std::size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    QByteArray jpeg(static_cast<const char*>(bytes), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}
