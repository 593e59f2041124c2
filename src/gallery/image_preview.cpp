/*
 * A preview window that never decodes on the GUI thread. Whatever is needed is noted in the wanted
 * members: a fitted size, a copy, a pixel or a list of tiles. render_next() turns one of them into
 * a background job, and on_rendered() takes the result back, drops it if the view has moved on,
 * and hands it to the canvas, the status line or the clipboard. The canvas drives the tiles
 * itself: painting asks for those it lacks, and adding one repaints its place. load() has to
 * succeed before the other methods are used, because it creates the renderer, the scroll area and
 * the canvas they work on.
 */
#include "gallery/image_preview.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "gallery/image_geometry.h"
#include "gallery/jpeg_image.h"

namespace {

// Tiles kept at full size: a few screens' worth.
constexpr int tile_cache_kib = 64 * 1024;

// Packs the tile's corner into one number, y in the upper half and x in the lower; the casts to
// quint32 keep a sign from spreading across halves. The zoom is not part of the key, so tiles of
// two zooms must never be in the cache together.
quint64 tile_key(QRect tile) {
    return (quint64(quint32(tile.y())) << 32) | quint32(tile.x());
}

// A tile of the zoomed canvas from the image pixels it shows: at 1:1 those pixels, smaller
// smoothed, larger each pixel a square block, so single pixels can be told apart.
QImage zoomed_tile(JpegRenderer& renderer, QRect tile, double zoom) {
    // The tile is in canvas coordinates, the source in image pixels, rounded outwards to whole
    // pixels. At zoom 1 the two are the same rectangle.
    const QRect source = zoom_tile_source(tile, zoom, renderer.size());
    const QImage pixels = renderer.region(source).convertToFormat(QImage::Format_RGB32);
    if (zoom == 1) {
        return pixels;
    }
    if (zoom < 1) {
        return pixels.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage blocks(tile.size(), QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y) {
        // Finds the image row for this canvas row, counted from the top of the decoded piece. At
        // zoom 3 a tile starting at y 256 has source row 85: its first two rows give 85 - 85 = 0,
        // the third gives 86 - 85 = 1. The limit keeps the index inside the piece at its lower
        // edge.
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

PreviewCanvas::PreviewCanvas(std::function<void(QRect)> request_tile)
    : request_tile(std::move(request_tile)) {
    // Costs are counted in KiB, as add_tile() computes them. A full tile of 256x256 costs 257, so
    // 255 of them fit before the cache begins to evict.
    tiles.setMaxCost(tile_cache_kib);
}

void PreviewCanvas::show_fitted(const QPixmap& new_picture, QRect new_target, QSize region) {
    picture = new_picture;
    target = new_target;
    // An invalid size is what marks the fitted view for zoomed(), zoom(), picture_rect() and
    // painting. The tiles stay in the cache, so going back to the same zoom can reuse them.
    full = QSize();
    resize(region);
    update();
}

void PreviewCanvas::show_zoomed(QSize size, double zoom, const QPixmap& stand_in) {
    // Tile keys hold only a position, so tiles of the old zoom would be drawn as if they belonged
    // to the new one.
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
    // The cache owns the new pixmap and deletes it on eviction; a tile lost that way is asked for
    // again at the next paint that needs it. The + 1 keeps small edge tiles from costing nothing:
    // 10x10 pixels come to 400 / 1024 = 0 without it.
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
    // A failure replaces the picture in both views, and returning here also means that no more
    // tiles are requested. Nothing resets the text, so it stays for the life of the canvas.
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
    // Converts canvas coordinates to those of the fitted picture. With a picture 800 wide on a
    // canvas of 3200 it is 0.25, so the tile at x 256 is drawn from 64 pixels starting at x 64.
    // Without a picture it is 0, and the tile's place stays blank until the tile arrives.
    const double stand_in_scale = picture.isNull() ? 0 : double(picture.width()) / full.width();
    // Rounds down to the tile grid, so the same tile gets the same key whichever part of it is
    // exposed: a left edge of 300 starts at 256.
    for (int y = exposed.top() / tile_side * tile_side; y <= exposed.bottom(); y += tile_side) {
        for (int x = exposed.left() / tile_side * tile_side; x <= exposed.right(); x += tile_side) {
            // Tiles at the right and bottom edges are cut to the canvas: at a width of 1000 the
            // last column starts at 768 and is 232 wide.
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
            request_tile(tile);
        }
    }
}

// What a job on the worker made: a fitted picture, or a tile at full size.
struct ImagePreview::Rendered {
    // The same struct goes out as the order, with the kind and its arguments set, and comes back
    // with the image or the failure filled in.
    enum class Kind { fitted, tile, pixel, copy };
    Kind kind = Kind::fitted;
    QRect tile;       // for a tile
    double zoom = 0;  // of a tile
    QPoint pixel;     // for a pixel
    QImage image;
    QString failure;
};

// The job runner is given render_next() to call, which is how the next wanted piece gets started
// after one is finished. Closing the window deletes it, so pointers to it must not be used after
// that.
ImagePreview::ImagePreview(QWidget* owner, QByteArray image_data)
    : QWidget(owner, Qt::Window),
      image_data(std::move(image_data)),
      renders([this] { render_next(); }) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Image Preview"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

void ImagePreview::load() {
    // Comes before any widget is made: if the header does not read, the exception leaves the
    // window empty. The size kept here is the basis for every later conversion between canvas and
    // image.
    renderer = std::make_shared<JpegRenderer>(image_data);
    image_size = renderer->size();

    auto* main_frame = new QWidget(this);
    static_cast<QGridLayout*>(layout())->addWidget(main_frame, 0, 0);
    auto* grid = new QGridLayout(main_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    // Scrollbars always shown, so the canvas keeps its size whichever view it shows.
    area = new QScrollArea(main_frame);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    drawn = new PreviewCanvas([this](QRect tile) { request_tile(tile); });
    area->setWidget(drawn);
    grid->addWidget(area, 0, 0);
    new EventHook(area->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            // Makes the first picture once the layout gives the viewport a size, and also returns
            // a zoomed view to the fitted one when the window is resized. Scrollbars that came and
            // went would resize the viewport too and trigger this on a mere zoom.
            run_guarded("update_image_display", [this] { update_image_display(); });
        }
    });
    // The pointer on the picture and beside it: zoom, pan, the pixel under it.
    for (QWidget* surface : {static_cast<QWidget*>(drawn), area->viewport()}) {
        // Without tracking, Qt reports moves only while a button is held, and the status line
        // would not follow the pointer.
        surface->setMouseTracking(true);
        surface->installEventFilter(this);
    }
    area->viewport()->setCursor(Qt::OpenHandCursor);

    // The status line, below the picture: the pixel under the pointer, the zoom, Copy.
    auto* status = new QHBoxLayout;
    status->setContentsMargins(10, 4, 10, 0);
    pixel_status = new QLabel(main_frame);
    pixel_status->setAccessibleName(QStringLiteral("Pixel under the pointer"));
    pixel_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    zoom_status = new QLabel(main_frame);
    zoom_status->setAccessibleName(QStringLiteral("Zoom"));
    auto* copy_button = new QPushButton(QStringLiteral("📋 Copy"), main_frame);
    copy_button->setAccessibleName(QStringLiteral("Copy"));
    // Of a fixed size, so that their texts, which change with every move of the pointer, never
    // lay the window out again.
    const QFontMetrics metrics = pixel_status->fontMetrics();
    pixel_status->setFixedSize(
        metrics.horizontalAdvance(QStringLiteral("x 00000, y 00000: RGB 000, 000, 000 (#DDDDDD)")),
        metrics.height());
    zoom_status->setFixedSize(metrics.horizontalAdvance(QStringLiteral("Zoom 3200.0%")),
                              metrics.height());
    status->addWidget(pixel_status);
    status->addStretch(1);
    status->addWidget(zoom_status);
    status->addSpacing(10);
    status->addWidget(copy_button);
    grid->addLayout(status, 1, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 10);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* save_button = new QPushButton(QStringLiteral("💾 Save Image"), main_frame);
    auto* original_button = new QPushButton(QStringLiteral("🔍 Original Size"), main_frame);
    auto* close_button = new QPushButton(QStringLiteral("✖️ Close"), main_frame);
    for (QPushButton* button : {save_button, original_button, close_button}) {
        buttons->addSpacing(5);
        buttons->addWidget(button);
        buttons->addSpacing(5);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 0, 1, 2);

    const auto save_now = [this] {
        run_guarded("save_image", [this] { Q_EMIT save_requested(image_data); });
    };
    QObject::connect(save_button, &QPushButton::clicked, this, save_now);
    QObject::connect(original_button, &QPushButton::clicked, this, [this] {
        run_guarded("show_original_size", [this] { show_original_size(); });
    });
    QObject::connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    // Control+S alone: with Shift held it is another key sequence and does not save.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, save_now);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    // Makes a handler for a fixed number of steps. A key press has no position of its own, so the
    // centre of the visible area is the point that stays in place.
    const auto zoom_keys = [this](int steps) {
        return [this, steps] {
            run_guarded("zoom", [&] { zoom_by(steps, area->viewport()->rect().center()); });
        };
    };
    // Plus is shifted on most keyboards: Control with = zooms in too.
    for (const int key : {Qt::Key_Plus, Qt::Key_Equal}) {
        new QShortcut(QKeySequence(Qt::CTRL | key), this, zoom_keys(1));
    }
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this, zoom_keys(-1));
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this, this, [this] {
        run_guarded("update_image_display", [this] { update_image_display(); });
    });
    const auto copy_now = [this] { run_guarded("copy_image", [this] { copy_image(); }); };
    QObject::connect(copy_button, &QPushButton::clicked, this, copy_now);
    new QShortcut(QKeySequence::Copy, this, copy_now);
    show_zoom(0);
}

void ImagePreview::update_image_display() {
    const QSize canvas = area->viewport()->size();
    const std::optional<PreviewPlacement> placement = preview_placement(image_size, canvas);
    if (!placement) {
        return;
    }
    // For a placement of 800x600 centred on (400, 400) this is (0, 100).
    const QPoint top_left =
        placement->centre - QPoint(placement->size.width() / 2, placement->size.height() / 2);
    // The picture made so far, stretched, until the one of this size is made. The canvas is
    // exactly the visible area: in this view there is nothing to scroll.
    drawn->show_fitted(fitted_picture, QRect(top_left, placement->size), canvas);
    show_zoom(0);
    tiles_wanted.clear();
    // on_rendered() calls this method again with the new picture, and matching sizes end the
    // round. If the window was resized meanwhile, they differ and another is ordered. While a job
    // runs, each resize overwrites the wanted size, so only the latest one is made.
    if (fitted_picture.size() != placement->size) {
        fitted_wanted = placement->size;
        render_next();
    }
}

void ImagePreview::show_original_size() {
    // A fitted picture not yet started is no longer needed. The tiles are not requested here: the
    // repaint caused by show_zoomed() asks for them.
    fitted_wanted.reset();
    drawn->show_zoomed(image_size, 1, fitted_picture);
    show_zoom(1);
}

double ImagePreview::fit_scale() const {
    const std::optional<PreviewPlacement> placement =
        preview_placement(image_size, area->viewport()->size());
    // Taken from the truncated width, so it is the scale actually drawn. Before the window is laid
    // out there is no placement, and 1 stands in.
    return placement ? double(placement->size.width()) / image_size.width() : 1;
}

void ImagePreview::zoom_by(int steps, QPoint anchor) {
    const double fit = fit_scale();
    // The canvas reports zoom 0 in the fitted view, so the ladder has to start from the fitted
    // scale there.
    const double from = drawn->zoomed() ? drawn->zoom() : fit;
    const double to = zoom_step(from, steps, fit);
    if (to == from) {
        return;
    }
    // Reaching the fitted scale switches to the real fitted view, which follows the window and has
    // nothing to scroll, instead of showing tiles at that scale.
    if (to <= fit) {
        update_image_display();
        return;
    }
    // The image point under the anchor, before and after.
    const QPointF on_canvas = drawn->mapFrom(area->viewport(), anchor);
    // Must be read before show_zoomed() changes the rectangle. For an image 4000 wide fitted to
    // 800, an anchor at 400 is image x 2000; at the next step, 1/4, that lies at 500, so the
    // scroll position becomes 500 - 400 = 100.
    const QRect shown = drawn->picture_rect();
    const QPointF image_point((on_canvas.x() - shown.x()) * image_size.width() / shown.width(),
                              (on_canvas.y() - shown.y()) * image_size.height() / shown.height());
    fitted_wanted.reset();
    drawn->show_zoomed(QSize(int(image_size.width() * to), int(image_size.height() * to)), to,
                       fitted_picture);
    show_zoom(to);
    // Set after the canvas has its new size, because a scrollbar limits its value to its current
    // range. The same limit means that near an edge the point may not stay exactly under the
    // anchor.
    area->horizontalScrollBar()->setValue(int(image_point.x() * to - anchor.x()));
    area->verticalScrollBar()->setValue(int(image_point.y() * to - anchor.y()));
}

void ImagePreview::show_zoom(double zoom) {
    // 0 stands for the fitted view, as in the canvas. Otherwise the percentage is rounded to one
    // decimal: 2/3 gives 667 / 10 = 66.7.
    zoom_status->setText(zoom == 0 ? QStringLiteral("Fitted")
                                   : QStringLiteral("Zoom %1%").arg(std::round(zoom * 1000) / 10));
}

std::optional<QPoint> ImagePreview::image_pixel_at(QPoint at) const {
    // mapFrom() accounts for the scroll position, and picture_rect() covers both views, so one
    // conversion serves fitted and zoomed alike.
    return image_pixel_under(drawn->mapFrom(area->viewport(), at), drawn->picture_rect(),
                             image_size);
}

void ImagePreview::point_at(QPoint at) {
    pixel_shown = image_pixel_at(at);
    if (!pixel_shown) {
        pixel_status->clear();
        return;
    }
    pixel_status->setText(QStringLiteral("x %1, y %2").arg(pixel_shown->x()).arg(pixel_shown->y()));
    // Overwrites a pixel still waiting, so a fast pointer does not build up a queue; only the
    // latest position is read once the worker is free.
    pixel_wanted = pixel_shown;
    render_next();
}

void ImagePreview::copy_image() {
    // A flag and not a count: repeated requests before the job starts give one copy.
    copy_wanted = true;
    render_next();
}

bool ImagePreview::eventFilter(QObject* watched, QEvent* event) {
    auto* surface = static_cast<QWidget*>(watched);
    // Both watched widgets are mapped to the viewport, which stays still while the canvas moves
    // beneath it during a drag.
    const auto in_view = [&](QPointF at) { return surface->mapTo(area->viewport(), at.toPoint()); };
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Fine-grained wheels send less than a notch at a time. Three turns of 50 add up to
            // 150, which gives one step and leaves 30; turning the other way, the remainder is
            // negative and keeps its direction. Returning true keeps the scroll area from
            // scrolling as well.
            wheel_rest += wheel->angleDelta().y();
            const int steps = wheel_rest / QWheelEvent::DefaultDeltasPerStep;
            wheel_rest %= QWheelEvent::DefaultDeltasPerStep;
            if (steps != 0) {
                run_guarded("zoom", [&] { zoom_by(steps, in_view(wheel->position())); });
            }
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            drag_from = in_view(mouse->position());
            drag_scroll = {area->horizontalScrollBar()->value(),
                           area->verticalScrollBar()->value()};
            area->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = in_view(mouse->position());
            if (drag_from && mouse->buttons().testFlag(Qt::LeftButton)) {
                // Measured from where the drag began, not from the last move, so the picture stays
                // with the pointer even after the scrollbars have hit their limit. Moving right
                // lowers the scroll value, which pulls the picture along.
                const QPoint moved = at - *drag_from;
                area->horizontalScrollBar()->setValue(drag_scroll.x() - moved.x());
                area->verticalScrollBar()->setValue(drag_scroll.y() - moved.y());
            }
            // After the scrolling, so that the pixel is looked up at the new scroll position.
            run_guarded("point_at", [&] { point_at(at); });
            return true;
        }
        case QEvent::MouseButtonRelease:
            drag_from.reset();
            area->viewport()->setCursor(Qt::OpenHandCursor);
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::Leave:
            if (watched == area->viewport()) {
                // Forgetting the pixel makes on_rendered() drop a colour that arrives after the
                // pointer has gone.
                pixel_shown.reset();
                pixel_status->clear();
            }
            return false;
        default:
            return false;
    }
}

void ImagePreview::request_tile(QRect tile) {
    // Repaints can ask for the same tile again while it waits, so it is listed only once.
    if (std::find(tiles_wanted.begin(), tiles_wanted.end(), tile) == tiles_wanted.end()) {
        tiles_wanted.push_back(tile);
    }
    render_next();
}

void ImagePreview::render_next() {
    if (renders.busy()) {
        return;  // one piece at a time; the next starts when it comes back
    }
    Rendered wanted;
    QSize size;
    // The order of these branches is the priority: the fitted picture, then a copy, then the
    // pixel, and tiles only when nothing else waits. Each request is cleared as it is taken, so it
    // is not started twice.
    if (fitted_wanted) {
        size = *fitted_wanted;
        fitted_wanted.reset();
    } else if (copy_wanted) {
        wanted.kind = Rendered::Kind::copy;
        copy_wanted = false;
    } else if (pixel_wanted) {
        wanted.kind = Rendered::Kind::pixel;
        wanted.pixel = *pixel_wanted;
        pixel_wanted.reset();
    } else {
        // Tiles that have left the view since they were asked for are not made.
        const QRect visible = drawn->visible_rect();
        std::erase_if(tiles_wanted,
                      [&](QRect tile) { return !drawn->zoomed() || !tile.intersects(visible); });
        if (tiles_wanted.empty()) {
            return;
        }
        wanted.kind = Rendered::Kind::tile;
        wanted.tile = tiles_wanted.back();
        // The zoom travels with the tile, so that on_rendered() can tell whether the result still
        // suits the view.
        wanted.zoom = drawn->zoom();
        tiles_wanted.pop_back();
    }
    renders.start(
        "render_preview",
        [renderer = renderer, wanted, size] {
            Rendered rendered = wanted;
            try {
                // Converted here to the format a pixmap holds, so that the GUI thread only
                // shares the pixels.
                switch (wanted.kind) {
                    case Rendered::Kind::fitted:
                        rendered.image =
                            renderer->scaled(size).convertToFormat(QImage::Format_RGB32);
                        break;
                    case Rendered::Kind::tile:
                        rendered.image = zoomed_tile(*renderer, wanted.tile, wanted.zoom);
                        break;
                    case Rendered::Kind::pixel:
                        rendered.image = renderer->region(QRect(wanted.pixel, QSize(1, 1)));
                        break;
                    case Rendered::Kind::copy:
                        rendered.image = renderer->region(QRect(QPoint(0, 0), renderer->size()));
                        break;
                }
            } catch (const std::exception& failure) {
                // The exception is carried back as text, because only the GUI thread may show it.
                rendered.failure = QString::fromUtf8(failure.what());
            }
            return rendered;
        },
        [this](const Rendered& rendered) { on_rendered(rendered); });
}

void ImagePreview::on_rendered(const Rendered& rendered) {
    if (!rendered.failure.isEmpty()) {
        drawn->show_failure(rendered.failure);
        fitted_wanted.reset();
        tiles_wanted.clear();  // nothing more of it will decode
        pixel_wanted.reset();
        copy_wanted = false;
        return;
    }
    switch (rendered.kind) {
        case Rendered::Kind::fitted:
            fitted_picture = QPixmap::fromImage(rendered.image);
            if (!drawn->zoomed()) {
                update_image_display();
            }
            break;
        case Rendered::Kind::tile:
            // Exact comparison is right here, since the job's zoom was copied from the canvas and
            // not computed again. A tile of an earlier zoom would land in the wrong place.
            if (drawn->zoomed() && rendered.zoom == drawn->zoom()) {
                drawn->add_tile(rendered.tile, QPixmap::fromImage(rendered.image));
            }
            break;
        case Rendered::Kind::pixel:
            // Only while the pointer is still on that pixel.
            if (pixel_shown == rendered.pixel) {
                const QColor colour = rendered.image.pixelColor(0, 0);
                pixel_status->setText(QStringLiteral("x %1, y %2: RGB %3, %4, %5 (%6)")
                                          .arg(rendered.pixel.x())
                                          .arg(rendered.pixel.y())
                                          .arg(colour.red())
                                          .arg(colour.green())
                                          .arg(colour.blue())
                                          .arg(colour.name().toUpper()));
            }
            break;
        case Rendered::Kind::copy:
            QGuiApplication::clipboard()->setImage(rendered.image);
            Q_EMIT copied();
            break;
    }
}
