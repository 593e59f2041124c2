/*
 * Runs three kinds of export over a numbered range of frames, each through the one progress bar,
 * whose busy state keeps them from overlapping. The folder and video exports ask for a target
 * first and then copy the frames still held; the clip export copies them first, since its dialog
 * works on them. The copy is shared with the job, which therefore never reads the live history.
 * Each job hands its result to a second callback, which reports a failure or a success and stays
 * silent after a cancel.
 */
#include "history_panel/range_exports.h"

#include <QDateTime>
#include <QDir>
#include <cmath>
#include <numeric>
#include <optional>

#include "history/clip_export.h"
#include "history/frame_history.h"
#include "history/range_export.h"
#include "history/video_export.h"
#include "history_panel/clip_dialog.h"
#include "history_panel/decode_scheduler.h"
#include "picture/decoded_picture.h"
#include "picture/dialogs.h"
#include "widgets/job_progress_bar.h"

namespace {

// The total the progress of the folder and video exports is measured against. The 64-bit start
// value sets the type of the sum, so a large range does not overflow a narrower one.
std::uint64_t bytes_of(const std::vector<CountedFrame>& frames) {
    return std::accumulate(frames.begin(), frames.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const CountedFrame& frame) {
                               return sum + std::uint64_t(frame.data.size());
                           });
}

}  // namespace

RangeExports::RangeExports(const FrameHistory& history, Dialogs& dialogs,
                           double wall_minus_monotonic, QWidget* window)
    : history(history),
      dialogs(dialogs),
      wall_minus_monotonic(wall_minus_monotonic),
      window(window),
      progress(new JobProgressBar(window)) {}

bool RangeExports::busy() const {
    return progress->busy();
}

// Goes by frame numbers because indexes shift as old frames fall out. Asked for 5 to 9 when 7 is
// the oldest held, it returns 7 to 9; when 12 is the oldest, it warns and returns null. A result
// that is not null holds at least one frame, which the callers' use of front() and back() relies
// on.
RangeExports::Frames RangeExports::held_between(std::uint64_t first_number,
                                                std::uint64_t last_number) {
    // The range as it was asked for, whatever fell out while a dialog was open.
    const std::optional<std::size_t> from = history.index_at_or_after(first_number);
    if (!from || history.at(*from).number > last_number) {
        dialogs.show_warning(QStringLiteral("Warning"),
                             QStringLiteral("The frames of the range have left the history"));
        return nullptr;
    }
    // The index just past the range. It is empty when no frame newer than `last_number` is held,
    // and the history's size then ends the loop.
    const std::optional<std::size_t> past = history.index_at_or_after(last_number + 1);
    auto frames = std::make_shared<std::vector<CountedFrame>>();
    // A copy shares each frame's bytes, and keeps them while frames fall out of the history.
    for (std::size_t i = *from; i < past.value_or(history.size()); ++i) {
        frames->push_back(history.at(i));
    }
    return frames;
}

// The checks run from cheap to costly: a running export or an unanswered dialog ends the call
// before any frame is copied.
void RangeExports::export_range(std::uint64_t first_number, std::uint64_t last_number,
                                const QString& start_folder) {
    if (busy()) {
        return;
    }
    const QString folder = dialogs.ask_folder(QStringLiteral("Select Export Folder"), start_folder);
    if (folder.isEmpty()) {
        return;
    }
    // Refused before the job starts, so that two recordings never mix in one folder.
    if (holds_recording(QDir(folder))) {
        dialogs.show_warning(QStringLiteral("Warning"),
                             QStringLiteral("The folder already holds a recording:\n%1\nChoose "
                                            "another one.")
                                 .arg(folder));
        return;
    }
    const Frames frames = held_between(first_number, last_number);
    if (!frames) {
        return;
    }
    // The first frame's time moved to the wall clock, in whole milliseconds: 100.25 s with 1000.5
    // s to add becomes 1100750. Rounding rather than cutting off keeps a floating-point error from
    // costing a millisecond.
    const QDateTime began = QDateTime::fromMSecsSinceEpoch(
        std::llround((frames->front().first_byte_time + wall_minus_monotonic) * 1000), Qt::UTC);
    // The job's callback holds the frames by shared pointer and the folder and time by value, so
    // nothing in it depends on this call's locals. The leading :: picks the free function; without
    // it the member of the same name would be found.
    progress->run(
        "export_range", QStringLiteral("Exporting frames"), bytes_of(*frames),
        [frames, folder, began](JobProgress& job) {
            return ::export_range(*frames, QDir(folder), began, job);
        },
        [this, folder](const RangeExport& result) {
            if (!result.failure.isEmpty()) {
                dialogs.show_error(QStringLiteral("Error"),
                                   QStringLiteral("Range not exported: %1").arg(result.failure));
            } else if (!result.cancelled) {
                dialogs.show_info(
                    QStringLiteral("Success"),
                    QStringLiteral("Exported %1 frame(s) to:\n%2").arg(result.written).arg(folder));
            }
        });
}

// Follows the same order as the folder export, with a file path in place of a folder.
void RangeExports::export_video(std::uint64_t first_number, std::uint64_t last_number,
                                const QString& start_folder) {
    if (busy()) {
        return;
    }
    const QString path = dialogs.ask_video_path(start_folder);
    if (path.isEmpty()) {
        return;
    }
    const Frames frames = held_between(first_number, last_number);
    if (!frames) {
        return;
    }
    progress->run(
        "export_video", QStringLiteral("Writing video"), bytes_of(*frames),
        [frames, path](JobProgress& job) { return ::export_video(*frames, path, job); },
        [this, path](const VideoExport& result) {
            if (!result.failure.isEmpty()) {
                dialogs.show_error(QStringLiteral("Error"),
                                   QStringLiteral("Video not written: %1").arg(result.failure));
            } else if (!result.cancelled) {
                // Frames left out do not make the export a failure; the message counts them, so
                // that a video shorter than the range is explained.
                QString text =
                    QStringLiteral("Wrote %1 frame(s) to:\n%2\n%3 broken frame(s) left out")
                        .arg(result.written)
                        .arg(path)
                        .arg(result.broken);
                // The line on frames of another kind appears only when there were such frames,
                // while the count of broken ones is shown even when it is 0.
                if (result.other_kind > 0) {
                    text += QStringLiteral(
                                "\n%1 frame(s) of another format or size than the "
                                "first left out")
                                .arg(result.other_kind);
                }
                dialogs.show_info(QStringLiteral("Success"), text);
            }
        });
}

// The range is fixed when the dialog opens, not when it is answered, so the clip is written from
// the same frames the dialog was given. An open dialog is found as a child of `window`, which
// allows one at a time.
void RangeExports::export_clip(std::uint64_t first_number, std::uint64_t last_number,
                               const QString& start_folder) {
    if (busy() || window->findChild<ClipDialog*>() != nullptr) {
        return;
    }
    const Frames frames = held_between(first_number, last_number);
    if (!frames) {
        return;
    }
    // One decoder serves both the dialog and the job. It captures nothing, so it can be copied
    // into either.
    const ClipDecoder decode = [](const CountedFrame& frame, int width) {
        return make_decoded_picture(frame_bytes(frame), width).image;
    };
    // Built from the frames really held, not from the numbers asked for: a range of 12 to 40 of
    // which 15 to 40 remain suggests clip_15-40.gif.
    const QString name =
        QStringLiteral("clip_%1-%2.gif").arg(frames->front().number).arg(frames->back().number);
    auto* dialog = new ClipDialog(
        frames, decode, start_folder.isEmpty() ? name : QDir(start_folder).filePath(name), window);
    // Deleting the dialog once it closes also frees the way for the next one, as the check at the
    // top searches for a living dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda keeps the frames alive while the dialog is open. It copies the choices out at
    // once, since the dialog is deleted after closing while the job runs on. With `window` as
    // context, the connection ends with the window.
    QObject::connect(dialog, &QDialog::accepted, window, [this, dialog, frames, decode] {
        const QString path = dialog->path();
        const ClipSettings settings = dialog->settings();
        const std::optional<std::uint64_t> cap =
            dialog->keeps_under_cap() ? std::optional(shared_clip_cap) : std::nullopt;
        // Busy is asked again because the first check was made when the dialog opened, which may
        // be long past.
        if (path.isEmpty() || busy()) {
            return;
        }
        // Progress counts frames here, not bytes as in the other two exports.
        progress->run(
            "export_clip", QStringLiteral("Writing clip"), frames->size(),
            [frames, path, settings, cap, decode](JobProgress& job) {
                return ::export_clip(*frames, path, settings, cap, decode, job);
            },
            [this, path](const ClipExport& result) {
                if (!result.failure.isEmpty()) {
                    dialogs.show_error(QStringLiteral("Error"),
                                       QStringLiteral("Clip not written: %1").arg(result.failure));
                } else if (!result.cancelled) {
                    // A rate of 0 or less is left out of the message.
                    const QString rate =
                        result.settings.rate > 0
                            ? QStringLiteral(", %1 frames/s").arg(result.settings.rate)
                            : QString();
                    // Megabytes are decimal: 2500000 bytes are shown as 2.50 MB.
                    dialogs.show_info(
                        QStringLiteral("Success"),
                        QStringLiteral("Wrote %1 picture(s) to:\n%2\n%3 MB, %4 px wide%5\n%6 "
                                       "frame(s) left out")
                            .arg(result.pictures)
                            .arg(path)
                            .arg(double(result.bytes) / 1e6, 0, 'f', 2)
                            .arg(result.settings.width)
                            .arg(rate)
                            .arg(result.left_out));
                }
            });
    });
    // Returns at once; the export starts later, from the accepted handler above.
    dialog->open();
}
