#pragma once

#include <QByteArray>
#include <QCache>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/background_jobs.h"

class JpegRenderer;
class QScrollArea;

// Where the preview draws, inside a scroll area: the fitted picture, or the image at full size
// as tiles made only when they come into view.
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
    // The full-size view of an image of `size`; `stand_in` is drawn enlarged where a tile is
    // still being made.
    void show_full_size(QSize size, const QPixmap& stand_in);
    void add_tile(QRect tile, const QPixmap& pixels);
    void show_failure(const QString& text);

    // Where the picture is drawn; empty before there is one.
    QRect picture_rect() const;
    // The size of the fitted picture held, which is stretched to picture_rect() until the one
    // of that size is made.
    QSize picture_size() const { return picture.size(); }
    bool full_size() const { return full.isValid(); }
    // The part of the canvas the scroll area shows.
    QRect visible_rect() const { return visibleRegion().boundingRect(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QRect)> request_tile;
    QPixmap picture;  // the fitted picture, also the stand-in at full size
    QRect target;
    QSize full;                      // invalid in the fitted view
    QCache<quint64, QPixmap> tiles;  // by tile index, cost in KiB
    QString failure;
};

// A window of its own for one image: fitted to the window and never enlarged, or at full size
// with scrollbars; Save asks for the bytes it was opened with, whatever became of their record.
// It decodes on a background thread, one piece at a time, only what it shows: the fitted picture
// at the scale shown, and at full size the tiles in view.
class ImagePreview final : public QWidget {
    Q_OBJECT
public:
    // A window owned by `owner`, titled "Image Preview", still empty.
    ImagePreview(QWidget* owner, QByteArray image_data);

    // Reads the header and fills the window; the picture follows from the background. Throws
    // ImageError when the header does not read or the image is too large; the window then stays
    // empty. A failure of the decode itself shows in the window.
    void load();

    // The fitted view; runs on every size change of the canvas.
    void update_image_display();
    // The full-size view, from the top-left corner.
    void show_original_size();

    QScrollArea* canvas_area() const { return area; }
    const PreviewCanvas* canvas() const { return drawn; }

Q_SIGNALS:
    // Save Image or Control+S, with the bytes the window was opened with.
    void save_requested(const QByteArray& image_data);

private:
    struct Rendered;
    void request_tile(QRect tile);
    void render_next();
    void on_rendered(const Rendered& rendered);

    QByteArray image_data;
    std::shared_ptr<JpegRenderer> renderer;  // shared with the job on the background thread
    QSize image_size;
    QPixmap fitted_picture;              // the last one made, of whatever size
    std::optional<QSize> fitted_wanted;  // a fitted picture of this size is still to make
    std::vector<QRect> tiles_wanted;     // newest last
    BackgroundJobs renders;
    QScrollArea* area = nullptr;
    PreviewCanvas* drawn = nullptr;
};
