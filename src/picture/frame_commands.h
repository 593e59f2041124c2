#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "common/background_jobs.h"
#include "picture/frame_picture.h"

class Dialogs;
class FrameInspector;
class ImagePreview;
class QProgressDialog;
class QWidget;

// A frame as the commands name it to the user.
struct CommandFrame {
    FrameBytes content;
    QString name;       // "Image #3" in the gallery, "Frame #12" in the History window
    QString file_name;  // what Save offers, without a suffix: "jpeg_3_09-15-02" (frame_file_stem)
    std::optional<std::uint64_t> sequence{};  // the device's number, for framings that carry one
};

// The commands on one frame, a JPEG or raw pixels, the same wherever it is shown: Save (its bytes
// as they came; a raw frame's named with ".raw"), Save as PNG (its picture), Copy (its picture,
// and a JPEG's bytes, to the clipboard), Open (the preview window) and Inspect (its structure, or
// a raw frame's fields). One set is shared by every panel, so that each save dialog
// starts in the folder the user last saved to, from whichever panel. A large frame takes seconds to
// decode and encode, so Save as PNG and Copy run on a background thread behind a progress window
// with Cancel; a cancelled one writes nothing and leaves the clipboard alone.
class FrameCommands {
public:
    // Starts the image library on the thread that makes the commands, before any panel decodes.
    explicit FrameCommands(Dialogs& dialogs);
    ~FrameCommands();
    FrameCommands(const FrameCommands&) = delete;
    FrameCommands& operator=(const FrameCommands&) = delete;

    void save(const CommandFrame& frame);
    // Both return at once; the work ends later on this thread. Shows an error box when the frame
    // does not decode.
    void save_png(const CommandFrame& frame);
    void copy(const CommandFrame& frame);
    // True while a Save as PNG or a Copy has not ended.
    bool busy() const { return jobs.busy(); }
    // Stops every Save as PNG and Copy under way, as the progress window's Cancel does.
    void cancel();
    // Windows of their own owned by `owner`, one per call. open() throws ImageError when the
    // frame's header does not read.
    ImagePreview* open(QWidget* owner, const CommandFrame& frame);
    FrameInspector* inspect(QWidget* owner, const CommandFrame& frame);

    Dialogs& dialogs;
    // Where the save dialogs open: the folder of the last file saved; kept across starts by the
    // window.
    QString save_folder;

    // Shown while a Save as PNG or a Copy works for longer than a glance; made at the first.
    QPointer<QProgressDialog> progress_window;

private:
    void write(const QString& path, const QByteArray& bytes);
    // The message for a file written, or why it was not; a failure is thrown on.
    void tell_written(const QString& path, const std::exception_ptr& failure);
    void begin_job(const QString& what);
    void job_returned();

    // Shared by the jobs under way, which stop between their steps once it is cancelled.
    std::shared_ptr<JobProgress> running = std::make_shared<JobProgress>();
    QTimer show_delay;
    BackgroundJobs jobs;
};
