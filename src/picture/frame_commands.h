#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "picture/frame_picture.h"

class Dialogs;
class FrameInspector;
class ImagePreview;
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
// starts in the folder the user last saved to, from whichever panel.
class FrameCommands {
public:
    // Starts the image library on the thread that makes the commands, before any panel decodes.
    explicit FrameCommands(Dialogs& dialogs);

    void save(const CommandFrame& frame);
    void save_png(const CommandFrame& frame);
    // Shows an error box when the frame does not decode.
    void copy(const CommandFrame& frame);
    // Windows of their own owned by `owner`, one per call. open() throws ImageError when the
    // frame's header does not read.
    ImagePreview* open(QWidget* owner, const CommandFrame& frame);
    FrameInspector* inspect(QWidget* owner, const CommandFrame& frame);

    Dialogs& dialogs;
    // Where the save dialogs open: the folder of the last file saved; kept across starts by the
    // window.
    QString save_folder;

private:
    void write(const QString& path, const QByteArray& bytes);
};
