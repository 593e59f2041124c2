#include "gallery/image_preview.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <algorithm>
#include <exception>

#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "gallery/image_geometry.h"
#include "gallery/jpeg_image.h"

namespace {

// Tiles kept at full size: a few screens' worth.
constexpr int tile_cache_kib = 64 * 1024;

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

void PreviewCanvas::show_full_size(QSize size, const QPixmap& stand_in) {
    picture = stand_in;
    full = size;
    resize(size);
    update();
}

void PreviewCanvas::add_tile(QRect tile, const QPixmap& pixels) {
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
            request_tile(tile);
        }
    }
}

// What a job on the worker made: a fitted picture, or a tile at full size.
struct ImagePreview::Rendered {
    QRect tile;  // empty for the fitted picture
    QImage image;
    QString failure;
};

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
            run_guarded("update_image_display", [this] { update_image_display(); });
        }
    });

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
    grid->addLayout(buttons, 1, 0, 1, 2);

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
}

void ImagePreview::update_image_display() {
    const QSize canvas = area->viewport()->size();
    const std::optional<PreviewPlacement> placement = preview_placement(image_size, canvas);
    if (!placement) {
        return;
    }
    const QPoint top_left =
        placement->centre - QPoint(placement->size.width() / 2, placement->size.height() / 2);
    // The picture made so far, stretched, until the one of this size is made. The canvas is
    // exactly the visible area: in this view there is nothing to scroll.
    drawn->show_fitted(fitted_picture, QRect(top_left, placement->size), canvas);
    tiles_wanted.clear();
    if (fitted_picture.size() != placement->size) {
        fitted_wanted = placement->size;
        render_next();
    }
}

void ImagePreview::show_original_size() {
    fitted_wanted.reset();
    drawn->show_full_size(image_size, fitted_picture);
}

void ImagePreview::request_tile(QRect tile) {
    if (std::find(tiles_wanted.begin(), tiles_wanted.end(), tile) == tiles_wanted.end()) {
        tiles_wanted.push_back(tile);
    }
    render_next();
}

void ImagePreview::render_next() {
    if (renders.busy()) {
        return;  // one piece at a time; the next starts when it comes back
    }
    std::optional<QRect> tile;
    QSize size;
    if (fitted_wanted) {
        size = *fitted_wanted;
        fitted_wanted.reset();
    } else {
        // Tiles that have left the view since they were asked for are not made.
        const QRect visible = drawn->visible_rect();
        std::erase_if(tiles_wanted, [&](QRect wanted) {
            return !drawn->full_size() || !wanted.intersects(visible);
        });
        if (tiles_wanted.empty()) {
            return;
        }
        tile = tiles_wanted.back();
        tiles_wanted.pop_back();
    }
    renders.start(
        "render_preview",
        [renderer = renderer, tile, size] {
            Rendered rendered{tile.value_or(QRect()), {}, {}};
            try {
                // Converted here to the format a pixmap holds, so that the GUI thread only
                // shares the pixels.
                rendered.image = (tile ? renderer->region(*tile) : renderer->scaled(size))
                                     .convertToFormat(QImage::Format_RGB32);
            } catch (const std::exception& failure) {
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
        return;
    }
    if (rendered.tile.isEmpty()) {
        fitted_picture = QPixmap::fromImage(rendered.image);
        if (!drawn->full_size()) {
            update_image_display();
        }
    } else if (drawn->full_size()) {
        drawn->add_tile(rendered.tile, QPixmap::fromImage(rendered.image));
    }
}
