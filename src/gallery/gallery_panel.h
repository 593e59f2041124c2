#pragma once

#include <QByteArray>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <future>
#include <vector>

#include "capture/image_info.h"
#include "gallery/gallery_pictures.h"

class CaptureState;
class Dialogs;
class QScrollArea;

// The gallery of held images, each scaled to the panel's width with its info line and its Save
// and Delete buttons, and the commands on images: preview, save, delete, export. It reads the
// capture state and changes it only by Delete.
class GalleryPanel final : public QWidget {
    Q_OBJECT
public:
    // `min_size` and `auto_scroll` read the window's Min JPEG and Auto Scroll settings when a
    // rebuild needs them.
    GalleryPanel(CaptureState& capture, Dialogs& dialogs, std::function<int()> min_size,
                 std::function<bool()> auto_scroll, QWidget* parent = nullptr);

    // Discards the entries and builds them anew from the held records.
    void update_images_display();

    // What a rebuild shows: the records at or above the minimum display size, with their
    // positions in the list, at the width of the canvas.
    struct Plan {
        int available_width = 0;
        std::vector<std::size_t> positions;
        std::vector<ImageInfo> records;
        std::vector<QByteArray> data() const;
    };
    // The tick's rebuild in two halves: the decoding runs on a worker from start_refresh() on,
    // while the caller does other work on this thread; finish_refresh() waits for it and builds
    // the entries.
    struct PendingRefresh {
        Plan plan;
        std::future<std::vector<GalleryPicture>> made;
    };
    PendingRefresh start_refresh() const;
    void finish_refresh(PendingRefresh& pending);

    // Size handlers: the canvas's own, and the main window's, which rebuilds once the window
    // has settled.
    void on_canvas_configure();
    void on_window_resize();

    // Preview window, one per call.
    void show_large_image(const QByteArray& image_data);
    // Commands.
    void save_image(const QByteArray& image_data);
    void delete_image(std::ptrdiff_t index);
    void export_all_images();

    QScrollArea* images_canvas = nullptr;
    QWidget* images_scrollable = nullptr;
    QWidget* images_container = nullptr;
    // The entries' frames of the last rebuild, in the order made.
    std::vector<QWidget*> image_widgets;

private:
    Plan plan_gallery() const;
    void show_gallery(const Plan& plan, std::vector<GalleryPicture> made);
    QWidget* make_gallery_entry(const ImageInfo& image, std::size_t position,
                                const GalleryPicture& picture);

    CaptureState& capture;
    Dialogs& dialogs;
    std::function<int()> min_size;
    std::function<bool()> auto_scroll;
    QTimer resize_timer;
    std::vector<GalleryPicture> pictures;  // shown by the last rebuild
};
