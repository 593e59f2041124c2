/*
 * Turns left-button drags on the watched widgets into rectangles of image pixels. eventFilter()
 * maps each position to the overlay, then to an image pixel, and reports the span from the pressed
 * pixel to the current one. `from` is set only during a drag, and placement() is asked anew at
 * each mouse event.
 */
#include "picture/region_drag.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>
#include <algorithm>

QPoint nearest_image_pixel(QPoint at, QRect target, QSize image) {
    const auto along = [](int offset, int drawn, int pixels) {
        if (drawn <= 0 || pixels <= 0) {
            return 0;
        }
        // Multiplies in 64 bits to avoid overflow, then clamps: with 1000 pixels drawn 250 wide,
        // offset 10 gives 40 and offset 250 gives 999, not 1000.
        return std::clamp(int(std::int64_t(offset) * pixels / drawn), 0, pixels - 1);
    };
    return {along(at.x() - target.x(), target.width(), image.width()),
            along(at.y() - target.y(), target.height(), image.height())};
}

QRect pixels_between(QPoint from, QPoint to) {
    // Both corners count: (5, 8) to (2, 3) gives 4 x 6 pixels.
    return QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                 QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
}

RegionDrag::RegionDrag(QWidget* overlay, std::function<Placement()> placement,
                       Qt::KeyboardModifiers modifiers, std::function<void(QRect)> dragged)
    : QObject(overlay),
      overlay(overlay),
      placement(std::move(placement)),
      modifiers(modifiers),
      dragged(std::move(dragged)),
      band(new QRubberBand(QRubberBand::Rectangle, overlay)) {
    // Otherwise the band, lying under the pointer, would take the mouse events from the watched
    // widgets.
    band->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RegionDrag::watch(QWidget* surface) {
    surface->installEventFilter(this);
}

void RegionDrag::set_enabled(bool on) {
    enabled = on;
    if (!on) {
        from.reset();
        band->hide();
    }
}

void RegionDrag::hide_band() {
    // During a drag the band stays, as the drag still sets its shape.
    if (!from) {
        band->hide();
    }
}

bool RegionDrag::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = static_cast<QWidget*>(watched)->mapTo(overlay, mouse->position().toPoint());
    const Placement now = placement();
    if (type == QEvent::MouseButtonPress) {
        // Extra modifiers do not matter, only that the required ones are held. A refused press
        // goes on to the widget.
        if (mouse->button() != Qt::LeftButton || (mouse->modifiers() & modifiers) != modifiers ||
            !now.target.contains(at)) {
            return false;
        }
        from = at;
        from_pixel = nearest_image_pixel(at, now.target, now.image);
        band->hide();
        return true;
    }
    if (!from) {
        return false;
    }
    // A drag that leaves the picture ends at its edge.
    const QPoint to = QPoint(std::clamp(at.x(), now.target.left(), now.target.right()),
                             std::clamp(at.y(), now.target.top(), now.target.bottom()));
    const QPoint to_pixel = nearest_image_pixel(to, now.target, now.image);
    if (to_pixel != from_pixel) {
        band->setGeometry(QRect(*from, to).normalized());
        band->show();
        dragged(pixels_between(from_pixel, to_pixel));
    }
    if (type == QEvent::MouseButtonRelease) {
        from.reset();
    }
    return true;
}
