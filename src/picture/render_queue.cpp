/*
 * Keeps what a preview still has to make and turns one piece at a time into pixels or text.
 * take_next() removes the piece it hands out, and render_piece() then works from that request and
 * the renderer alone, so the queue can change in the meantime. A std::exception thrown while
 * rendering ends up as text in the result, next to the request it belongs to. The queue takes no
 * lock, so calls on one RenderQueue must not overlap.
 */
#include "picture/render_queue.h"

#include <algorithm>
#include <exception>

#include "picture/frame_renderer.h"
#include "picture/image_geometry.h"

namespace {

// A tile of the zoomed canvas from the image pixels it shows: at 1:1 those pixels, smaller
// smoothed, larger each pixel a square block, so single pixels can be told apart.
QImage zoomed_tile(FrameRenderer& renderer, QRect tile, double zoom) {
    const QRect source = zoom_tile_source(tile, zoom, renderer.size());
    // RGB32 is what lets the block loop below read and write a row as QRgb, one 32-bit value per
    // pixel.
    const QImage pixels = renderer.region(source).convertToFormat(QImage::Format_RGB32);
    if (zoom == 1) {
        return pixels;
    }
    if (zoom < 1) {
        return pixels.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage blocks(tile.size(), QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y) {
        // Canvas position back to image row, then relative to the fetched region: at zoom 4,
        // canvas row 10 shows image row int(2.5) = 2. The clamp repeats the last row where
        // rounding would step past the region.
        const int from_y = std::min(int((tile.y() + y) / zoom) - source.y(), pixels.height() - 1);
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(from_y));
        auto* out = reinterpret_cast<QRgb*>(blocks.scanLine(y));
        for (int x = 0; x < tile.width(); ++x) {
            out[x] = line[std::min(int((tile.x() + x) / zoom) - source.x(), pixels.width() - 1)];
        }
    }
    return blocks;
}

}  // namespace

void RenderQueue::want_tile(QRect tile) {
    // A tile asked for again keeps its old place, so it does not become the newest.
    if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end()) {
        tiles.push_back(tile);
    }
}

void RenderQueue::clear() {
    fitted.reset();
    tiles.clear();
    pixel_wanted.reset();
    copy = false;
}

std::optional<RenderRequest> RenderQueue::take_next(QRect visible, double zoom) {
    RenderRequest next;
    if (fitted) {
        // The kind stays at its default, fitted. Emptying the optional here keeps the same size
        // from being rendered again on the next call.
        next.size = *std::exchange(fitted, std::nullopt);
        return next;
    }
    if (copy) {
        copy = false;
        next.kind = RenderRequest::Kind::copy;
        return next;
    }
    if (pixel_wanted) {
        next.kind = RenderRequest::Kind::pixel;
        next.pixel = *std::exchange(pixel_wanted, std::nullopt);
        return next;
    }
    // Runs only once nothing more urgent waits, so tiles out of view may stay queued until then.
    std::erase_if(tiles, [&](QRect tile) { return zoom == 0 || !tile.intersects(visible); });
    if (tiles.empty()) {
        return std::nullopt;
    }
    next.kind = RenderRequest::Kind::tile;
    next.tile = tiles.back();
    next.zoom = zoom;
    tiles.pop_back();
    return next;
}

RenderResult render_piece(FrameRenderer& renderer, const RenderRequest& request) {
    RenderResult rendered{request, {}, {}, {}};
    try {
        // Converted here to the format a pixmap holds, so that the GUI thread only shares the
        // pixels.
        switch (request.kind) {
            case RenderRequest::Kind::fitted:
                rendered.image =
                    renderer.scaled(request.size).convertToFormat(QImage::Format_RGB32);
                break;
            case RenderRequest::Kind::tile:
                rendered.image = zoomed_tile(renderer, request.tile, request.zoom);
                break;
            case RenderRequest::Kind::pixel:
                rendered.pixel_text = renderer.describe_pixel(request.pixel);
                break;
            case RenderRequest::Kind::copy:
                rendered.image = renderer.region(QRect(QPoint(0, 0), renderer.size()));
                break;
        }
    } catch (const std::exception& failure) {
        rendered.failure = QString::fromUtf8(failure.what());
    }
    return rendered;
}
