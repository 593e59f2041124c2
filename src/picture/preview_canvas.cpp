#include "picture/preview_canvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// Tiles kept at full size: a few screens' worth.
constexpr int tile_cache_kib = 64 * 1024;

// The cast to 32 bits keeps a negative x from spilling into the half that holds y.
quint64 tile_key(QRect tile) {
    return (quint64(quint32(tile.y())) << 32) | quint32(tile.x());
}

}  // namespace

PreviewCanvas::PreviewCanvas(std::function<void(QRect)> request_tile)
    : request_tile(std::move(request_tile)) {
    tiles.setMaxCost(tile_cache_kib);
}

void PreviewCanvas::show_fitted(const QPixmap& new_picture, QRect new_target, QSize region) {
    picture = new_picture;
    target = new_target;
    full = QSize();
    resize(region);
    update();
}

void PreviewCanvas::show_zoomed(QSize size, double zoom, const QPixmap& stand_in) {
    // Keys hold only a position, so tiles of another zoom would be found and drawn as if they
    // belonged here.
    if (zoom != shown_zoom) {
        tiles.clear();
    }
    shown_zoom = zoom;
    picture = stand_in;
    full = size;
    resize(size);
    update();
}

void PreviewCanvas::add_tile(QRect tile, const QPixmap& pixels) {
    // The cache owns the copy and may evict it. A full tile costs 256 * 256 * 4 / 1024 + 1 = 257
    // KiB, so about 255 fit.
    tiles.insert(tile_key(tile), new QPixmap(pixels),
                 pixels.width() * pixels.height() * 4 / 1024 + 1);
    update(tile);
}

void PreviewCanvas::show_failure(const QString& text) {
    failure = text;
    update();
}

QRect PreviewCanvas::picture_rect() const {
    if (full.isValid()) {
        return {QPoint(0, 0), full};
    }
    return picture.isNull() ? QRect() : target;
}

void PreviewCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!failure.isEmpty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("[Image load failed: %1]").arg(failure));
        return;
    }
    if (!full.isValid()) {
        painter.drawPixmap(target, picture);
        return;
    }
    // Only the tiles the paint needs; a missing one is asked for and drawn from the stand-in.
    const QRect exposed = event->rect() & QRect(QPoint(0, 0), full);
    const double stand_in_scale = picture.isNull() ? 0 : double(picture.width()) / full.width();
    // Rounds down to the tile grid, 300 becoming 256, so that a tile has the same key whatever
    // part is exposed.
    for (int y = exposed.top() / tile_side * tile_side; y <= exposed.bottom(); y += tile_side) {
        for (int x = exposed.left() / tile_side * tile_side; x <= exposed.right(); x += tile_side) {
            const QRect tile = QRect(x, y, tile_side, tile_side) & QRect(QPoint(0, 0), full);
            if (const QPixmap* pixels = tiles.object(tile_key(tile))) {
                painter.drawPixmap(tile.topLeft(), *pixels);
                continue;
            }
            if (stand_in_scale > 0) {
                const QRectF source(tile.x() * stand_in_scale, tile.y() * stand_in_scale,
                                    tile.width() * stand_in_scale, tile.height() * stand_in_scale);
                painter.drawPixmap(QRectF(tile), picture, source);
            }
            // Asked again at each paint until the tile arrives.
            request_tile(tile);
        }
    }
}
