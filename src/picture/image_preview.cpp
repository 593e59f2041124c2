/*
 * Shows one frame in a window, fitted or zoomed, and turns wheel, drag, keys and buttons into
 * changes of the view. load() builds the widgets and the renderer, so it has to run before the
 * other methods. What needs decoding (the fitted picture, tiles, the pixel under the pointer, a
 * copy) is put in a shared queue; render_next() starts one request at a time and on_rendered()
 * delivers the result. The view can change while a piece is being made, so results for tiles and
 * pixels are checked against the present view before they are shown.
 */
#include "picture/image_preview.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>

#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "picture/image_geometry.h"
#include "picture/jpeg_image.h"
#include "picture/numbers_panel.h"
#include "picture/region_drag.h"
#include "picture/whole_picture.h"

// Sets up the bare window only: `drawn`, `area` and the renderer come from load(). The callback
// given to `renders` is render_next(), which uses `drawn`, so no job may be started before load()
// has made it.
ImagePreview::ImagePreview(QWidget* owner, FrameBytes frame)
    : QWidget(owner, Qt::Window), frame(std::move(frame)), renders([this] { render_next(); }) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Image Preview"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

void ImagePreview::load() {
    // Jobs capture a copy of this handle instead of reaching it through the window.
    renderer = make_frame_renderer(frame);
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
    // The canvas asks for tiles through this callback, which only queues them; the pixels come
    // back later through add_tile().
    drawn = new PreviewCanvas([this](QRect tile) { request_tile(tile); });
    area->setWidget(drawn);
    grid->addWidget(area, 0, 0);
    // load() does not fit the picture itself: a resize of the viewport does, and so leads to the
    // first render once there is a usable size. A later resize also returns a zoomed view to the
    // fitted one.
    new EventHook(area->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            run_guarded("update_image_display", [this] { update_image_display(); });
        }
    });
    // The pointer on the picture and beside it: zoom, pan, the pixel under it.
    for (QWidget* surface : {static_cast<QWidget*>(drawn), area->viewport()}) {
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
        std::max(metrics.horizontalAdvance(
                     QStringLiteral("x 00000, y 00000: RGB 000, 000, 000 (#DDDDDD)")),
                 metrics.horizontalAdvance(
                     QStringLiteral("x 00000, y 00000: Y 000 U 000 V 000 -> 000, 000, 000"))),
        metrics.height());
    zoom_status->setFixedSize(metrics.horizontalAdvance(QStringLiteral("Zoom 3200.0%")),
                              metrics.height());
    status->addWidget(pixel_status);
    status->addStretch(1);
    status->addWidget(zoom_status);
    status->addSpacing(10);
    status->addWidget(copy_button);
    grid->addLayout(status, 1, 0, 1, 2);
    // Needs `area` and `drawn`, and the Copy button as the last item of `status`, because the new
    // items are placed relative to it.
    add_numbers(grid, status);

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

    // Hands out the frame's own bytes, not the rendered picture, so the zoom has no effect on what
    // is saved. Writing them is up to whoever receives the signal.
    const auto save_now = [this] {
        run_guarded("save_image", [this] { Q_EMIT save_requested(frame.data); });
    };
    QObject::connect(save_button, &QPushButton::clicked, this, save_now);
    QObject::connect(original_button, &QPushButton::clicked, this, [this] {
        run_guarded("show_original_size", [this] { show_original_size(); });
    });
    QObject::connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    // Control+S alone: with Shift held it is another key sequence and does not save.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, save_now);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    // Keys have no pointer position, so they zoom about the middle of the viewport, where the
    // wheel uses the point under the pointer.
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

void ImagePreview::add_numbers(QGridLayout* grid, QBoxLayout* status) {
    numbers = new NumbersPanel(this);
    numbers->set_region_hint(QStringLiteral("Shift and drag on the picture to measure a region"));
    grid->addWidget(numbers, 0, 1);
    numbers_btn = make_numbers_toggle(numbers, this);
    // count() - 1 is the index of the Copy button, so the toggle lands just before it. The count
    // has grown by one when the spacing goes in, which puts the gap between the toggle and Copy.
    status->insertWidget(status->count() - 1, numbers_btn);
    status->insertSpacing(status->count() - 1, 10);
    numbers->show_frame([renderer = renderer] { return decode_whole(*renderer); }, frame.data);
    region_drag = new RegionDrag(
        area->viewport(),
        [this] {
            // Worked out anew at each call, because scrolling and zooming move the picture.
            // picture_rect() is in canvas coordinates and is shifted here into those of the
            // viewport, which the drag works in.
            return RegionDrag::Placement{
                drawn->picture_rect().translated(drawn->mapTo(area->viewport(), QPoint())),
                image_size};
        },
        Qt::ShiftModifier, [this](QRect region) { numbers->measure(region); });
    for (QWidget* surface : {static_cast<QWidget*>(drawn), area->viewport()}) {
        region_drag->watch(surface);
    }
    connect(numbers_btn, &QPushButton::toggled, region_drag, &RegionDrag::set_enabled);
    connect(numbers, &NumbersPanel::region_cleared, region_drag, &RegionDrag::hide_band);
    // The rectangle drawn no longer matches the picture once it moves.
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, region_drag, &RegionDrag::hide_band);
    }
}

// Switches to the fitted view, or refreshes it. It runs on a resize, on Control+0, on zooming out
// to the fit, and again from on_rendered() when a fitted picture arrives.
void ImagePreview::update_image_display() {
    // The resize hook is installed before add_numbers() makes the region drag, so a resize may
    // come while there is none.
    if (region_drag != nullptr) {
        region_drag->hide_band();
    }
    const QSize canvas = area->viewport()->size();
    const std::optional<PreviewPlacement> placement = preview_placement(image_size, canvas);
    if (!placement) {
        return;
    }
    // An image of 1600 x 1200 on a canvas of 800 x 300 is scaled by 0.25 to 400 x 300; with the
    // centre at (400, 150) its corner is at (200, 0).
    const QPoint top_left =
        placement->centre - QPoint(placement->size.width() / 2, placement->size.height() / 2);
    // The picture made so far, stretched, until the one of this size is made. The canvas is
    // exactly the visible area: in this view there is nothing to scroll.
    drawn->show_fitted(fitted_picture, QRect(top_left, placement->size), canvas);
    show_zoom(0);
    queue.drop_tiles();
    // This test ends the round trip through on_rendered(): a picture of the right size asks for
    // nothing more. If the window was resized while the picture was being made, the sizes differ
    // and another one is requested.
    if (fitted_picture.size() != placement->size) {
        queue.want_fitted(placement->size);
        render_next();
    }
}

void ImagePreview::show_original_size() {
    // A fitted picture still waiting in the queue would not be seen in this view. The one already
    // made is passed on to the canvas below.
    queue.drop_fitted();
    region_drag->hide_band();
    drawn->show_zoomed(image_size, 1, fitted_picture);
    show_zoom(1);
}

double ImagePreview::fit_scale() const {
    const std::optional<PreviewPlacement> placement =
        preview_placement(image_size, area->viewport()->size());
    // Uses the placed width, already truncated to whole pixels, so the scale is that of the
    // picture as drawn. Without a placement the scale counts as 1.
    return placement ? double(placement->size.width()) / image_size.width() : 1;
}

// `anchor` is in viewport coordinates; the image point under it is kept in place as the scale
// changes, as far as the scroll range allows.
void ImagePreview::zoom_by(int steps, QPoint anchor) {
    const double fit = fit_scale();
    const double from = drawn->zoomed() ? drawn->zoom() : fit;
    const double to = zoom_step(from, steps, fit);
    // Already at the end of the range in that direction, so the view and its tiles stay as they
    // are.
    if (to == from) {
        return;
    }
    // zoom_step() stops at the fit, and reaching it means the fitted view itself, not a zoomed
    // view of the same scale.
    if (to <= fit) {
        update_image_display();
        return;
    }
    // The image point under the anchor, before and after.
    const QPointF on_canvas = drawn->mapFrom(area->viewport(), anchor);
    const QRect shown = drawn->picture_rect();
    // Has to be read before show_zoomed() changes the picture's rectangle. The fraction is kept,
    // since at a high zoom a whole image pixel is many canvas pixels.
    const QPointF image_point((on_canvas.x() - shown.x()) * image_size.width() / shown.width(),
                              (on_canvas.y() - shown.y()) * image_size.height() / shown.height());
    queue.drop_fitted();
    region_drag->hide_band();
    drawn->show_zoomed(QSize(int(image_size.width() * to), int(image_size.height() * to)), to,
                       fitted_picture);
    show_zoom(to);
    // Scroll bars clamp a value to their current range, so they are set after the canvas has its
    // new size. Image point 500 at zoom 2 lies at canvas 1000; with the anchor at 300 the bar goes
    // to 700.
    area->horizontalScrollBar()->setValue(int(image_point.x() * to - anchor.x()));
    area->verticalScrollBar()->setValue(int(image_point.y() * to - anchor.y()));
}

// Zero stands for the fitted view, as no real zoom is zero. Others are rounded to a tenth of a
// percent: 1/3 gives 333.3, then 333, shown as 33.3%.
void ImagePreview::show_zoom(double zoom) {
    zoom_status->setText(zoom == 0 ? QStringLiteral("Fitted")
                                   : QStringLiteral("Zoom %1%").arg(std::round(zoom * 1000) / 10));
}

std::optional<QPoint> ImagePreview::image_pixel_at(QPoint at) const {
    return image_pixel_under(drawn->mapFrom(area->viewport(), at), drawn->picture_rect(),
                             image_size);
}

// Shows the coordinates at once and leaves the colour to a queued request. `pixel_shown` remembers
// which pixel the line is about, so that on_rendered() can tell whether the answer still applies.
void ImagePreview::point_at(QPoint at) {
    pixel_shown = image_pixel_at(at);
    if (!pixel_shown) {
        pixel_status->clear();
        return;
    }
    pixel_status->setText(QStringLiteral("x %1, y %2").arg(pixel_shown->x()).arg(pixel_shown->y()));
    queue.want_pixel(*pixel_shown);
    render_next();
}

// Copying goes through the same queue as drawing, so the clipboard is filled only when
// on_rendered() gets the image.
void ImagePreview::copy_image() {
    queue.want_copy();
    render_next();
}

bool ImagePreview::eventFilter(QObject* watched, QEvent* event) {
    auto* surface = static_cast<QWidget*>(watched);
    // Both the canvas and the viewport are watched, and the canvas moves as it scrolls. Positions
    // are therefore mapped to the viewport, which stays still during a pan.
    const auto in_view = [&](QPointF at) { return surface->mapTo(area->viewport(), at.toPoint()); };
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Fine wheels and touchpads send less than a notch (120) at a time, so the remainder
            // is carried over. Three events of 50 add up to 150: one step, with 30 left. Division
            // and remainder both truncate toward zero, so -150 gives -1 and -30.
            wheel_rest += wheel->angleDelta().y();
            const int steps = wheel_rest / QWheelEvent::DefaultDeltasPerStep;
            wheel_rest %= QWheelEvent::DefaultDeltasPerStep;
            if (steps != 0) {
                run_guarded("zoom", [&] { zoom_by(steps, in_view(wheel->position())); });
            }
            // Taken even when no full step was reached, otherwise the scroll area would scroll by
            // the wheel as well.
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            drag_from = in_view(mouse->position());
            // Scroll positions at the press: each move is measured from here and not from the
            // previous move, so returning the pointer to its start returns the view too.
            drag_scroll = {area->horizontalScrollBar()->value(),
                           area->verticalScrollBar()->value()};
            area->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = in_view(mouse->position());
            // The button is tested as well as `drag_from`, so a move without it held does not pan
            // even if the release never arrived here.
            if (drag_from && mouse->buttons().testFlag(Qt::LeftButton)) {
                const QPoint moved = at - *drag_from;
                // Subtracted so that the picture follows the pointer: 30 pixels to the right
                // lowers the bar's value by 30.
                area->horizontalScrollBar()->setValue(drag_scroll.x() - moved.x());
                area->verticalScrollBar()->setValue(drag_scroll.y() - moved.y());
            }
            run_guarded("point_at", [&] { point_at(at); });
            return true;
        }
        case QEvent::MouseButtonRelease:
            drag_from.reset();
            area->viewport()->setCursor(Qt::OpenHandCursor);
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::Leave:
            // Leaving the canvas may only mean moving onto the viewport beside it, where mouse
            // moves keep the line up to date. Resetting `pixel_shown` also makes on_rendered()
            // drop a colour that arrives late.
            if (watched == area->viewport()) {
                pixel_shown.reset();
                pixel_status->clear();
            }
            return false;
        default:
            return false;
    }
}

void ImagePreview::request_tile(QRect tile) {
    queue.want_tile(tile);
    render_next();
}

void ImagePreview::render_next() {
    if (renders.busy()) {
        return;  // one piece at a time; the next starts when it comes back
    }
    // The visible part and the zoom are passed at the moment of choosing, so the choice can follow
    // the view as it is now and not as it was when the requests were queued.
    const std::optional<RenderRequest> next = queue.take_next(drawn->visible_rect(), drawn->zoom());
    if (!next) {
        return;
    }
    // The work captures copies of the renderer handle and the request, and touches no widget or
    // member; everything that changes the window is done in on_rendered().
    renders.start(
        "render_preview",
        [renderer = renderer, request = *next] { return render_piece(*renderer, request); },
        [this](const RenderResult& rendered) { on_rendered(rendered); });
}

void ImagePreview::on_rendered(const RenderResult& rendered) {
    if (!rendered.failure.isEmpty()) {
        drawn->show_failure(rendered.failure);
        queue.clear();  // nothing more of it will decode
        return;
    }
    switch (rendered.request.kind) {
        case RenderRequest::Kind::fitted:
            fitted_picture = QPixmap::fromImage(rendered.image);
            // Lays the new picture out and checks its size against the present canvas. In a zoomed
            // view it is only stored, for the next change of view to use.
            if (!drawn->zoomed()) {
                update_image_display();
            }
            break;
        case RenderRequest::Kind::tile:
            // A tile's rectangle is in canvas pixels of its own zoom: x 256 is image column 128 at
            // zoom 2 but 64 at zoom 4. One made for another zoom would be drawn in the wrong
            // place, so it is dropped.
            if (drawn->zoomed() && rendered.request.zoom == drawn->zoom()) {
                drawn->add_tile(rendered.request.tile, QPixmap::fromImage(rendered.image));
            }
            break;
        case RenderRequest::Kind::pixel:
            // Only while the pointer is still on that pixel.
            if (pixel_shown == rendered.request.pixel) {
                pixel_status->setText(QStringLiteral("x %1, y %2: %3")
                                          .arg(rendered.request.pixel.x())
                                          .arg(rendered.request.pixel.y())
                                          .arg(rendered.pixel_text));
            }
            break;
        case RenderRequest::Kind::copy:
            QGuiApplication::clipboard()->setImage(rendered.image);
            // Emitted after the clipboard has been set; a failed render returns above and does not
            // get here.
            Q_EMIT copied();
            break;
    }
}
