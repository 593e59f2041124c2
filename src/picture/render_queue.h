#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class FrameRenderer;

// One piece of a preview to make on the worker: the fitted picture at a size, a tile of the
// zoomed canvas, the colour of one pixel, or the whole picture for the clipboard.
struct RenderRequest {
    enum class Kind { fitted, tile, pixel, copy };
    Kind kind = Kind::fitted;
    QSize size;       // of a fitted picture
    QRect tile;       // of a tile, in canvas pixels
    double zoom = 0;  // of a tile
    QPoint pixel;     // for a pixel
};

// A piece made: its pixels in the format a pixmap holds (for a pixel, what the status line says
// of it), or why it could not be made.
struct RenderResult {
    RenderRequest request;
    QImage image;
    QString failure;
    QString pixel_text;
};

// What a preview still has to make, and which piece comes next. The fitted picture comes first
// (it is what the window shows), then a copy, then the pixel pointed at, then the newest tile
// still in view.
class RenderQueue {
public:
    void want_fitted(QSize size) { fitted = size; }
    void drop_fitted() { fitted.reset(); }
    void want_tile(QRect tile);
    void drop_tiles() { tiles.clear(); }
    void want_pixel(QPoint pixel) { pixel_wanted = pixel; }
    void want_copy() { copy = true; }
    // Nothing more: after a failure, nothing of the image will decode.
    void clear();

    // Takes the next piece. Tiles that left `visible` since they were asked for are dropped, and
    // every tile when `zoom` is 0 (the fitted view).
    std::optional<RenderRequest> take_next(QRect visible, double zoom);

private:
    std::optional<QSize> fitted;
    std::vector<QRect> tiles;  // newest last
    std::optional<QPoint> pixel_wanted;
    bool copy = false;
};

// Makes `request` from `renderer`. Slow: for the worker, one piece of a renderer at a time.
RenderResult render_piece(FrameRenderer& renderer, const RenderRequest& request);
