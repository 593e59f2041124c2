#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Width the gallery scales images to: the canvas less its margins, or 800 before the canvas
// has a usable width.
int gallery_available_width(int canvas_width);

// `image` (not empty) scaled to `available_width`, keeping its aspect; height truncated toward
// zero.
QSize gallery_scaled_size(QSize image, int available_width);

// Where and how large the preview window draws its image.
struct PreviewPlacement {
    QSize size;
    QPoint centre;
};

// `image` fitted inside `canvas` without enlarging it, centred. Nothing while the canvas is
// 10 pixels or less in either direction, as it is before the window is laid out.
std::optional<PreviewPlacement> preview_placement(QSize image, QSize canvas);

// The preview's zoom after `steps` wheel notches or key presses from `scale` (positive zooms in),
// along 1/16, 1/8, 1/4, 1/3, 1/2, 2/3, 1, 3/2, 2, 3, 4, 6, 8, 12, 16, 24, 32. `fit` is the fitted
// view's scale (at most 1): zooming out never goes below it, and reaching it gives exactly it.
double zoom_step(double scale, int steps, double fit);

// The image pixels a tile of the zoomed canvas shows: every pixel the tile touches, within an
// image of `image` size.
QRect zoom_tile_source(QRect tile, double zoom, QSize image);

// The image pixel under canvas point `at` of a picture drawn into `target` from an image of
// `image` size; nothing outside the picture.
std::optional<QPoint> image_pixel_under(QPoint at, QRect target, QSize image);
