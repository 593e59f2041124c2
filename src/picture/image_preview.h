#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

#include "common/background_jobs.h"
#include "picture/frame_picture.h"
#include "picture/preview_canvas.h"
#include "picture/render_queue.h"

class NumbersPanel;
class QLabel;
class QPushButton;
class RegionDrag;
class QBoxLayout;
class QGridLayout;
class QScrollArea;

// A window of its own for one frame's picture (a JPEG or raw pixels): fitted to the window and
// never enlarged, or zoomed (the wheel, Control with plus and minus, Control+0 back to fitted,
// Original Size at 1:1) with scrollbars and a drag to pan; a status line names the pixel under the
// pointer and its colour, a raw frame's with its raw value; Copy puts the picture on the clipboard;
// Save asks for the bytes it was opened with, whatever became of their record. It decodes on a
// background thread, one piece at a time, only what it shows: the fitted picture at the scale
// shown, zoomed the tiles in view, and the pixel pointed at.
class ImagePreview final : public QWidget {
    Q_OBJECT
public:
    // A window owned by `owner`, titled "Image Preview", still empty.
    ImagePreview(QWidget* owner, FrameBytes frame);

    // Reads the header and fills the window; the picture follows from the background. Throws
    // ImageError when the header does not read or the image is too large; the window then stays
    // empty. A failure of the decode itself shows in the window.
    void load();

    // The fitted view; runs on every size change of the canvas.
    void update_image_display();
    // The full-size view, from the top-left corner.
    void show_original_size();
    // Zooms by `steps` along the zoom steps, keeping the image point under `anchor` (a point of
    // the visible area) where it is.
    void zoom_by(int steps, QPoint anchor);
    // The zoomed view's scale; 0 in the fitted view.
    double zoom() const { return drawn->zoom(); }
    // The image pixel under `at`, a point of the visible area; nothing off the picture.
    std::optional<QPoint> image_pixel_at(QPoint at) const;
    // Reads the pixel under `at` for the status line: its position at once, its colour when
    // decoded.
    void point_at(QPoint at);
    // Puts the whole picture, at full size, on the clipboard once decoded.
    void copy_image();

    QLabel* pixel_status = nullptr;
    QLabel* zoom_status = nullptr;
    // The frame's numbers beside the picture, shown by the toggle; Shift and a drag on the
    // picture measure a region.
    NumbersPanel* numbers = nullptr;
    QPushButton* numbers_btn = nullptr;
    RegionDrag* region_drag = nullptr;

    QScrollArea* canvas_area() const { return area; }
    const PreviewCanvas* canvas() const { return drawn; }

Q_SIGNALS:
    // Save Image or Control+S, with the bytes the window was opened with.
    void save_requested(const QByteArray& image_data);
    // The picture is on the clipboard.
    void copied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request_tile(QRect tile);
    void render_next();
    void on_rendered(const RenderResult& rendered);
    void show_zoom(double zoom);
    // The fitted view's scale for the visible area now.
    double fit_scale() const;
    void add_numbers(QGridLayout* grid, QBoxLayout* status);

    FrameBytes frame;
    std::shared_ptr<FrameRenderer> renderer;  // shared with the job on the background thread
    QSize image_size;
    QPixmap fitted_picture;  // the last one made, of whatever size
    RenderQueue queue;
    std::optional<QPoint> pixel_shown;  // the pixel the status line names
    std::optional<QPoint> drag_from;    // where a drag to pan began, with the scroll position then
    QPoint drag_scroll;
    int wheel_rest = 0;  // wheel turn short of a notch
    BackgroundJobs renders;
    QScrollArea* area = nullptr;
    PreviewCanvas* drawn = nullptr;
};
