#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

// One image as the gallery shows it at one width, or why it cannot be shown.
struct GalleryPicture {
    QByteArray data;  // the JPEG bytes it was made from
    int width = 0;    // the width it was made for
    QImage image;     // empty when it failed
    QString failure;  // the decoder's message; empty when `image` holds the picture
};

// The pictures of `records` at `width`, in order. A picture in `known` made from the same bytes
// at the same width is reused, so that an unchanged image is not decoded and resampled again
// every tick; the others are decoded and resampled with Lanczos3. Safe on any thread.
std::vector<GalleryPicture> make_gallery_pictures(const std::vector<QByteArray>& records, int width,
                                                  const std::vector<GalleryPicture>& known);
