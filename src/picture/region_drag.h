#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

class QRubberBand;
class QWidget;

// The image pixel nearest to `at`, a point of a picture drawn into `target` from an image of
// `image` size: the pixel under it, or the nearest edge pixel outside the picture.
QPoint nearest_image_pixel(QPoint at, QRect target, QSize image);

// The image pixels from `from` to `to` (both inside), whichever corners they are.
QRect pixels_between(QPoint from, QPoint to);

// A rectangle dragged on a picture with the left button, for measuring a region: drawn over the
// picture while dragging and kept after it, told as image pixels at every move. Works on the
// widgets it watches while enabled; a drag that stays on one pixel selects nothing.
class RegionDrag final : public QObject {
public:
    // Where the picture is drawn, in `overlay`'s coordinates, and the size of its image; an empty
    // target while there is no picture.
    struct Placement {
        QRect target;
        QSize image;
    };
    // `overlay` carries the rectangle; `modifiers` must be held to start a drag. `dragged` gets
    // the region at each move.
    RegionDrag(QWidget* overlay, std::function<Placement()> placement,
               Qt::KeyboardModifiers modifiers, std::function<void(QRect)> dragged);

    // Watches `surface` (the overlay or a widget over it) for drags. Installed last, it sees the
    // events before the filters installed before it.
    void watch(QWidget* surface);
    void set_enabled(bool on);
    // The rectangle no longer matches the picture (a zoom, a scroll, a resize): gone from view,
    // the region stays.
    void hide_band();
    bool dragging() const { return from.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* overlay;
    std::function<Placement()> placement;
    Qt::KeyboardModifiers modifiers;
    std::function<void(QRect)> dragged;
    QRubberBand* band;
    bool enabled = false;
    std::optional<QPoint> from;  // where the drag began, in the overlay, inside the picture
    QPoint from_pixel;
};
