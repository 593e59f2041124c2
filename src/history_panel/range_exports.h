#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Dialogs;
class FrameHistory;
class JobProgressBar;
class QString;
class QWidget;
struct CountedFrame;

// The History window's exports of a range of frames: to a folder in the recording layout, to
// a Matroska video and to a clip to share (GIF or WebM, its choices in a ClipDialog). Each asks
// where, then writes a copy of the range on a background thread, its
// progress and Cancel in progress_bar(), while the window goes on; one export at a time. A
// cancelled or failed export leaves nothing of its own behind; a failure says why, with the
// system's reason.
class RangeExports {
public:
    // `wall_minus_monotonic`: the seconds to add to a frame's time for the wall clock's. The bar
    // is made in `window`, which lays it out.
    RangeExports(const FrameHistory& history, Dialogs& dialogs, double wall_minus_monotonic,
                 QWidget* window);

    // The frames numbered `first_number` through `last_number`, as far as the history still
    // holds them once the dialog is answered; the dialog starts in `start_folder`.
    void export_range(std::uint64_t first_number, std::uint64_t last_number,
                      const QString& start_folder);
    void export_video(std::uint64_t first_number, std::uint64_t last_number,
                      const QString& start_folder);

    // Opens the clip's dialog, which it leaves open without waiting; its Write starts the export.
    void export_clip(std::uint64_t first_number, std::uint64_t last_number,
                     const QString& start_folder);

    JobProgressBar* progress_bar() const { return progress; }
    bool busy() const;

private:
    using Frames = std::shared_ptr<const std::vector<CountedFrame>>;
    // A copy of the frames numbered `first_number` through `last_number` still held; nothing, with
    // a warning, when none is.
    Frames held_between(std::uint64_t first_number, std::uint64_t last_number);

    const FrameHistory& history;
    Dialogs& dialogs;
    double wall_minus_monotonic;
    QWidget* window;
    JobProgressBar* progress;
};
