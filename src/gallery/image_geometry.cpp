/*
 * Works out picture sizes from plain numbers and keeps no state: the gallery scales to a given
 * width, enlarging small images, while the preview only ever shrinks.
 */
#include "gallery/image_geometry.h"

#include <algorithm>

int gallery_available_width(int canvas_width) {
    // A canvas of 240 gives 200, but 239 would leave 199 and so gives 800.
    const int available = canvas_width - 40;
    return available < 200 ? 800 : available;
}

QSize gallery_scaled_size(QSize image, int available_width) {
    const double scale_factor = available_width / static_cast<double>(image.width());
    return {available_width, static_cast<int>(image.height() * scale_factor)};
}

std::optional<PreviewPlacement> preview_placement(QSize image, QSize canvas) {
    if (canvas.width() <= 10 || canvas.height() <= 10) {
        return std::nullopt;
    }
    // The tighter side decides, capped at 1.0: 1000 x 500 in a 500 x 400 canvas takes 0.5 and
    // becomes 500 x 250, centred on (250, 200).
    const double scale = std::min({canvas.width() / static_cast<double>(image.width()),
                                   canvas.height() / static_cast<double>(image.height()), 1.0});
    return PreviewPlacement{
        {static_cast<int>(image.width() * scale), static_cast<int>(image.height() * scale)},
        {canvas.width() / 2, canvas.height() / 2}};
}
