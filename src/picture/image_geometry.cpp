/*
 * Converts between image pixels, canvas pixels and zoom factors with plain arithmetic that keeps
 * no state, so a result depends on the arguments alone. Sizes are truncated to whole pixels, while
 * tile edges are rounded outwards so that partly covered pixels count.
 */
#include "picture/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

int gallery_available_width(int canvas_width) {
    const int available = canvas_width - 40;
    // A canvas of 240 gives 200, but one of 239 leaves 199 and gives 800.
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
    const double scale = std::min({canvas.width() / static_cast<double>(image.width()),
                                   canvas.height() / static_cast<double>(image.height()), 1.0});
    return PreviewPlacement{
        {static_cast<int>(image.width() * scale), static_cast<int>(image.height() * scale)},
        {canvas.width() / 2, canvas.height() / 2}};
}

double zoom_step(double scale, int steps, double fit) {
    static constexpr double ladder[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3,
                                        1,        1.5,     2,       3,       4,       6,
                                        8,        12,      16,      24,      32};
    constexpr double slack = 1e-9;  // a scale on a step counts as that step
    for (; steps > 0; --steps) {
        const auto next = std::find_if(std::begin(ladder), std::end(ladder),
                                       [&](double step) { return step > scale * (1 + slack); });
        scale = next == std::end(ladder) ? scale : *next;
    }
    // Below the lowest step the result is `fit`. With `fit` 0.3, one step down from 0.4 finds 1/3;
    // the next finds 1/4, which the final max raises to 0.3.
    for (; steps < 0; ++steps) {
        const auto below = std::find_if(std::rbegin(ladder), std::rend(ladder),
                                        [&](double step) { return step < scale * (1 - slack); });
        scale = below == std::rend(ladder) ? fit : *below;
    }
    return std::max(scale, fit);
}

QRect zoom_tile_source(QRect tile, double zoom, QSize image) {
    const int left = static_cast<int>(std::floor(tile.x() / zoom));
    const int top = static_cast<int>(std::floor(tile.y() / zoom));
    const int right = static_cast<int>(std::ceil((tile.x() + tile.width()) / zoom));
    const int bottom = static_cast<int>(std::ceil((tile.y() + tile.height()) / zoom));
    // QRect's corner constructor includes its bottom right point, hence the minus one. A tile at x
    // 256, 256 wide, at zoom 3 spans 85.3 to 170.7 and gives columns 85 to 170.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), image);
}

std::optional<QPoint> image_pixel_under(QPoint at, QRect target, QSize image) {
    if (!target.contains(at) || image.isEmpty()) {
        return std::nullopt;
    }
    const double x = (at.x() - target.x()) * static_cast<double>(image.width()) / target.width();
    const double y = (at.y() - target.y()) * static_cast<double>(image.height()) / target.height();
    // The min keeps a quotient that rounds up to the full width or height on the last pixel.
    return QPoint(std::min(static_cast<int>(x), image.width() - 1),
                  std::min(static_cast<int>(y), image.height() - 1));
}
