// What the user does with captured images: the frame commands on one, delete, export.
#include <QDir>
#include <exception>

#include "capture/capture_state.h"
#include "gallery/gallery_panel.h"
#include "picture/dialogs.h"
#include "picture/image_file.h"
#include "picture/image_texts.h"

CommandFrame GalleryPanel::command_frame(const QByteArray& image_data) const {
    for (const Entry& entry : entries) {
        if (entry.data == image_data) {
            return {image_data, QStringLiteral("Image #%1").arg(entry.position + 1),
                    frame_file_stem(entry.position + 1, entry.timestamp)};
        }
    }
    return {image_data, QStringLiteral("Image"), {}};
}

void GalleryPanel::show_large_image(const QByteArray& image_data) {
    commands.open(window(), command_frame(image_data));
}

void GalleryPanel::inspect_image(const QByteArray& image_data) {
    commands.inspect(window(), command_frame(image_data));
}

void GalleryPanel::save_image(const QByteArray& image_data) {
    commands.save(command_frame(image_data));
}

void GalleryPanel::save_image_png(const QByteArray& image_data) {
    commands.save_png(command_frame(image_data));
}

void GalleryPanel::copy_image(const QByteArray& image_data) {
    commands.copy(command_frame(image_data));
}

void GalleryPanel::delete_image(std::ptrdiff_t index) {
    if (!dialogs.ask_yes_no(QStringLiteral("Confirm"),
                            QStringLiteral("Are you sure you want to delete this image?"))) {
        return;
    }
    capture.remove_image(index);
}

void GalleryPanel::export_all_images() {
    if (!capture.has_images()) {
        dialogs.show_warning(QStringLiteral("Warning"),
                             QStringLiteral("No images available for export"));
        return;
    }
    const QString folder = dialogs.ask_folder(QStringLiteral("Select Save Folder"), export_folder);
    if (folder.isEmpty()) {
        return;
    }
    export_folder = folder;
    const ImageList images = capture.copy_images();
    const QDir dir(folder);
    std::size_t written = 0;
    for (const ImageInfo& image : images) {
        try {
            write_file_atomically(dir.filePath(export_file_name(written + 1, image.timestamp)),
                                  image.data);
        } catch (const std::exception& failure) {
            dialogs.show_error(QStringLiteral("Error"),
                               export_failure_text(failure.what(), written, folder));
            throw;
        }
        ++written;
    }
    dialogs.show_info(QStringLiteral("Success"),
                      QStringLiteral("Exported %1 image(s) to:\n%2").arg(written).arg(folder));
}
