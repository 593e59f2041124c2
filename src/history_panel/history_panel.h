#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "history_panel/decode_scheduler.h"
#include "history_panel/film_strip.h"
#include "history_panel/frame_compare.h"
#include "history_panel/marked_slider.h"
#include "history_panel/range_exports.h"
#include "picture/frame_commands.h"

class Clock;
class Dialogs;
class FrameHistory;
class NumbersPanel;
class QHBoxLayout;
class RegionDrag;
class QLabel;
class QPushButton;
class QSpinBox;
class TelemetryStore;
struct CountedFrame;

// The History window: the frames of a FrameHistory on a filmstrip with a slider (one step per
// frame, its value the number of the frame shown), the selected frame large with its details,
// and the commands on it and on a range of frames. It follows new frames while the slider is at
// its end and stays on the frame shown otherwise. Pictures are decoded on a background thread,
// the thumbnails in view first, then the large one, into caches of bounded size.
class HistoryPanel final : public QWidget {
    Q_OBJECT
public:
    // A window of its own owned by `owner`, hidden until shown. `clock` is the capture's, whose
    // monotonic seconds the frames' times are in.
    // `commands` are the frame commands shared with the other panels.
    HistoryPanel(FrameHistory& history, FrameCommands& commands, const Clock& clock,
                 QWidget* owner);

    // Frames came, fell out or were cleared: the slider, the strip and the frame shown follow.
    void on_history_changed();
    // Shows, under the frame's details, the latest value of each of the device's series that the
    // stream brought before the frame.
    void show_telemetry(const TelemetryStore& store);

    // The frame shown, if any.
    const CountedFrame* selected_frame() const;
    // Shows the frame at `index` of the history and moves the slider there.
    void select_index(std::size_t index);

    // The frame commands on the frame shown.
    void save_frame();
    void save_frame_png();
    void copy_frame();
    void open_frame();
    void inspect_frame();
    // The frame shown as the frame commands name it: "Frame #12", offered as "jpeg_12_09-15-02".
    std::optional<CommandFrame> command_frame() const;
    // The range marked (the whole history without marks) to a folder in the recording layout,
    // to a video, and to a clip to share (its dialog first), on a background thread
    // (range_exports.h).
    void export_range();
    void export_video();
    void export_clip();
    void mark_in();
    void mark_out();
    void clear_marks();
    // The frame shown becomes A, which the frames shown after it are compared with.
    void mark_a();

    // True while the large picture or a thumbnail in view is still being made.
    bool pictures_pending() const;
    bool thumbnails_pending() const;

    MarkedSlider* slider = nullptr;
    FilmStrip* strip = nullptr;
    QLabel* picture = nullptr;
    QLabel* info = nullptr;
    QLabel* device_values = nullptr;  // shown with the device's values only
    QLabel* range_label = nullptr;
    QLabel* held_label = nullptr;  // what the history holds now
    QSpinBox* budget_spin = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* open_btn = nullptr;
    QPushButton* png_btn = nullptr;
    QPushButton* inspect_btn = nullptr;
    QPushButton* export_range_btn = nullptr;
    QPushButton* export_video_btn = nullptr;
    QPushButton* export_clip_btn = nullptr;
    // The numbers of the frame shown, beside it, shown by the toggle; a drag on the picture
    // measures a region, which stays as other frames are shown.
    NumbersPanel* numbers = nullptr;
    QPushButton* numbers_btn = nullptr;
    RegionDrag* region_drag = nullptr;
    FrameCompare* compare = nullptr;

Q_SIGNALS:
    // The frame shown changed.
    void selection_changed();
    // The large picture and every thumbnail in view are shown.
    void pictures_shown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void show_selected();
    void show_device_values();
    std::optional<std::size_t> selected_index() const;
    void step(std::ptrdiff_t by);
    void on_slider_moved(int value);
    FilmStrip::Cell cell_at(std::size_t index) const;
    // The range to export, as indexes of the history.
    std::pair<std::size_t, std::size_t> export_bounds() const;
    void show_range();
    // The export buttons, while frames are held and no export runs.
    void enable_exports();
    QString wall_time(double seconds, const QString& format) const;
    DecodeScheduler::View decode_view() const;
    void on_made(std::uint64_t number, bool large, const QPixmap& made, const QString& failure);
    int large_width() const;
    // The numbers panel and the comparison, laid out beside the picture and the frame commands.
    void add_looks(QHBoxLayout* picture_row, QHBoxLayout* frame_commands);
    // The frame shown to the numbers panel and the comparison.
    void show_looks();

    FrameHistory& history;
    FrameCommands& commands;
    Dialogs& dialogs;
    const TelemetryStore* telemetry = nullptr;
    double wall_minus_monotonic;            // seconds to add to a frame's time for the wall clock's
    std::optional<std::uint64_t> selected;  // the number of the frame shown
    std::uint64_t newest_seen = 0;          // the newest number at the last change
    std::uint64_t epoch = 0;
    std::optional<std::uint64_t> in_mark;
    std::optional<std::uint64_t> out_mark;
    bool moving_slider = false;
    DecodeScheduler decodes;
    RangeExports exports;
};
