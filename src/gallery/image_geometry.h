#pragma once

#include <QPoint>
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
