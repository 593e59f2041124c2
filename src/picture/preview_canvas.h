#pragma once

#include <QCache>
#include <QPixmap>
#include <QWidget>
#include <functional>

// Where the preview draws, inside a scroll area: the fitted picture, or the image zoomed (at
// full size, or larger or smaller) as tiles made only when they come into view.
class PreviewCanvas final : public QWidget {
public:
    // Side of a full-size tile, in pixels.
    static constexpr int tile_side = 256;

    // `request_tile` asks for a tile it has to draw but does not hold; the tile is its rectangle
    // in image pixels.
    explicit PreviewCanvas(std::function<void(QRect)> request_tile);

    // The fitted view: `picture` drawn into `target`, on a canvas of `region` (the scroll
    // region). The picture may be of another size for a moment, while the exact one is made.
    void show_fitted(const QPixmap& picture, QRect target, QSize region);
    // The zoomed view: a canvas of `size`, the image at `zoom`; `stand_in` is drawn enlarged
    // where a tile is still being made. Tiles of another zoom are dropped.
    void show_zoomed(QSize size, double zoom, const QPixmap& stand_in);
    void add_tile(QRect tile, const QPixmap& pixels);
    void show_failure(const QString& text);

    // Where the picture is drawn; empty before there is one.
    QRect picture_rect() const;
    // The size of the fitted picture held, which is stretched to picture_rect() until the one
    // of that size is made.
    QSize picture_size() const { return picture.size(); }
    bool zoomed() const { return full.isValid(); }
    // The zoomed view's scale; 0 in the fitted view.
    double zoom() const { return full.isValid() ? shown_zoom : 0; }
    // The part of the canvas the scroll area shows.
    QRect visible_rect() const { return visibleRegion().boundingRect(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QRect)> request_tile;
    QPixmap picture;  // the fitted picture, also the stand-in at full size
    QRect target;
    QSize full;  // the zoomed canvas; invalid in the fitted view
    double shown_zoom = 0;
    QCache<quint64, QPixmap> tiles;  // by tile index, cost in KiB
    QString failure;
};
