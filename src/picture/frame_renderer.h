#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// One frame's picture as the preview draws it: the whole picture at any size, and any region at
// full size, each made when asked. Every call but size() is slow, for a worker thread; calls from
// several threads take turns. Made by make_frame_renderer() (frame_picture.h).
class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;

    virtual QSize size() const = 0;
    // The whole picture resampled with Lanczos3 to exactly `size`. Throws ImageError.
    virtual QImage scaled(QSize size) = 0;
    // The pixels of `area` (within size()) at full size. Throws ImageError.
    virtual QImage region(QRect area) = 0;
    // What the preview's status line says of `pixel` after its position: its colour,
    // "RGB 200, 30, 40 (#C81E28)". Throws ImageError.
    virtual QString describe_pixel(QPoint pixel) {
        const QColor colour = region(QRect(pixel, QSize(1, 1))).pixelColor(0, 0);
        return QStringLiteral("RGB %1, %2, %3 (%4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.name().toUpper());
    }
};
