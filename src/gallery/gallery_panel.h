#pragma once

#include <QByteArray>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "capture/image_info.h"
#include "common/background_jobs.h"
#include "picture/decoded_picture.h"
#include "picture/frame_commands.h"

class CaptureState;
class Dialogs;
class QLabel;
class QScrollArea;

// The gallery of held images (JPEGs and raw frames), each in a frame of its own: the picture
// scaled to the panel's width, its info line (a raw frame's naming its size and format) and its
// Save, Delete and Inspect buttons, and on the picture's menu the other commands on a frame (Open,
// Copy, Save as PNG); and Export All. It reads the capture state and changes it only by Delete.
// Pictures are decoded on a background thread, one at a time; until its own is done, an entry shows
// an empty space of its picture's size.
class GalleryPanel final : public QWidget {
    Q_OBJECT
public:
    // `min_size` and `auto_scroll` read the window's Min JPEG and Auto Scroll settings when a
    // rebuild needs them.
    GalleryPanel(CaptureState& capture, FrameCommands& commands, std::function<int()> min_size,
                 std::function<bool()> auto_scroll, QWidget* parent = nullptr);

    // The tick's rebuild: shows the held records at once. An entry whose record, position and
    // width are as they were stays as it is, its time brought up to date; the others are made
    // anew, with the pictures already made, and the rest follow as their decodes finish. A decode
    // whose record has left the list, or whose width is no longer the canvas's, is dropped when
    // it ends.
    void update_images_display();
    // True while an entry still waits for its picture.
    bool pictures_pending() const;

    // Size handlers: the canvas's own, and the main window's, which rebuilds once the window
    // has settled.
    void on_canvas_configure();
    void on_window_resize();

    // The frame commands on the held image with these bytes, named after its entry.
    void show_large_image(const QByteArray& image_data);
    void inspect_image(const QByteArray& image_data);
    void save_image(const QByteArray& image_data);
    void save_image_png(const QByteArray& image_data);
    void copy_image(const QByteArray& image_data);
    void delete_image(std::ptrdiff_t index);
    void export_all_images();
    // The image with these bytes as the frame commands name it: "Image #3", offered as
    // "jpeg_3_09-15-02"; "Image" when no entry shows it.
    CommandFrame command_frame(const QByteArray& image_data) const;

    // Where the Export dialog opens: the last folder exported to, kept across starts by the
    // window.
    QString export_folder;

    QScrollArea* images_canvas = nullptr;
    QWidget* images_scrollable = nullptr;
    QWidget* images_container = nullptr;
    // The entries' frames of the last rebuild, in the order of their records.
    std::vector<QWidget*> image_widgets;

Q_SIGNALS:
    // Every entry shows its picture or its failure.
    void pictures_shown();

private:
    // One entry: the record it shows, where, and its labels.
    struct Entry {
        std::size_t position = 0;
        FrameBytes content;
        std::optional<std::uint64_t> sequence;
        QString timestamp;
        QWidget* frame = nullptr;
        QLabel* picture = nullptr;
        QLabel* info = nullptr;
    };

    // Discards the entries, or only those that changed when `keep_unchanged`, and makes the
    // missing ones.
    void rebuild(bool keep_unchanged);
    // "Minimum Display Size: N bytes", the size the filter of the rebuild uses.
    void show_min_size(int least);
    Entry make_gallery_entry(const ImageInfo& image, std::size_t position, int width);
    void show_picture(QLabel* label, const DecodedPicture& picture);
    void decode_next();
    void on_picture_made(const DecodedPicture& picture);

    CaptureState& capture;
    FrameCommands& commands;
    Dialogs& dialogs;
    std::function<int()> min_size;
    std::function<bool()> auto_scroll;
    QLabel* min_size_label = nullptr;
    QTimer resize_timer;
    int shown_width = 0;                   // the width of the entries' pictures
    std::vector<Entry> entries;            // those of image_widgets, in the same order
    std::vector<DecodedPicture> pictures;  // made for the entries shown, reused by rebuilds
    BackgroundJobs decodes;
};
