#include "picture/frame_commands.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <exception>
#include <memory>
#include <optional>

#include "common/handler_guard.h"
#include "picture/dialogs.h"
#include "picture/frame_structure_view.h"
#include "picture/image_file.h"
#include "picture/image_preview.h"
#include "picture/image_texts.h"
#include "picture/jpeg_image.h"

namespace {

// The whole picture at full size, or nothing after an error box.
std::optional<QImage> decode_whole(Dialogs& dialogs, const FrameBytes& frame,
                                   const QString& doing) {
    try {
        const std::unique_ptr<FrameRenderer> renderer = make_frame_renderer(frame);
        return renderer->scaled(renderer->size());
    } catch (const ImageError& failure) {
        dialogs.show_error(
            QStringLiteral("Error"),
            QStringLiteral("Cannot %1: %2").arg(doing, QString::fromUtf8(failure.what())));
        return std::nullopt;
    }
}

}  // namespace

FrameCommands::FrameCommands(Dialogs& dialogs) : dialogs(dialogs) {
    start_image_library();
}

void FrameCommands::write(const QString& path, const QByteArray& bytes) {
    save_folder = QFileInfo(path).absolutePath();
    try {
        write_file_atomically(path, bytes);
    } catch (const std::exception& failure) {
        dialogs.show_error(QStringLiteral("Error"), save_failure_text(failure.what()));
        throw;  // and the line on standard error
    }
    dialogs.show_info(QStringLiteral("Success"), QStringLiteral("Image saved to: ") + path);
}

void FrameCommands::save(const CommandFrame& frame) {
    // A raw frame's suffix offered with its name: the dialog gives a bare name ".jpg".
    const QString offered = frame.content.raw() && !frame.file_name.isEmpty()
                                ? frame.file_name + frame_file_suffix(frame.content.format)
                                : frame.file_name;
    const QString path = dialogs.ask_save_path(save_folder, offered);
    if (!path.isEmpty()) {
        write(path, frame.content.data);
    }
}

void FrameCommands::save_png(const CommandFrame& frame) {
    const QString path = dialogs.ask_png_path(save_folder, frame.file_name);
    if (path.isEmpty()) {
        return;
    }
    const std::optional<QImage> image =
        decode_whole(dialogs, frame.content, QStringLiteral("save the picture"));
    if (!image) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image->save(&buffer, "PNG");
    write(path, png);
}

void FrameCommands::copy(const CommandFrame& frame) {
    const std::optional<QImage> image =
        decode_whole(dialogs, frame.content, QStringLiteral("copy the picture"));
    if (!image) {
        return;
    }
    // The picture, and a JPEG's own bytes for programs that take a JPEG.
    auto* data = new QMimeData;
    data->setImageData(*image);
    if (!frame.content.raw()) {
        data->setData(QStringLiteral("image/jpeg"), frame.content.data);
    }
    QApplication::clipboard()->setMimeData(data);
}

ImagePreview* FrameCommands::open(QWidget* owner, const CommandFrame& frame) {
    auto* preview = new ImagePreview(owner, frame.content);
    // Save in the preview saves the frame it was opened with, whatever became of its record.
    QObject::connect(preview, &ImagePreview::save_requested, preview,
                     [this, frame] { run_guarded("save_image", [&] { save(frame); }); });
    preview->showMaximized();
    preview->load();
    return preview;
}

FrameInspector* FrameCommands::inspect(QWidget* owner, const CommandFrame& frame) {
    return open_frame_inspector(owner, frame.content, frame.name, frame.sequence);
}
