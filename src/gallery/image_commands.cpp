// What the user does with captured images: preview, inspect, save, delete, export.
#include <QDir>
#include <QFileInfo>
#include <exception>

#include "capture/capture_state.h"
#include "gallery/dialogs.h"
#include "gallery/frame_structure_view.h"
#include "gallery/gallery_panel.h"
#include "gallery/image_file.h"
#include "gallery/image_preview.h"
#include "gallery/image_texts.h"

// The preview's own save request comes back to save_image(), so both ways of saving share the
// dialog and the remembered folder.
void GalleryPanel::show_large_image(const QByteArray& image_data) {
    auto* preview = new ImagePreview(window(), image_data);
    connect(preview, &ImagePreview::save_requested, this, &GalleryPanel::save_image);
    preview->showMaximized();
    preview->load();
}

void GalleryPanel::inspect_image(const QByteArray& image_data) {
    open_frame_inspector(window(), image_data);
}

void GalleryPanel::save_image(const QByteArray& image_data) {
    const QString path = dialogs.ask_save_path(save_folder);
    if (path.isEmpty()) {
        return;
    }
    // Remembered before the write, so the next dialog opens there even if this write fails; a
    // cancelled dialog leaves it unchanged.
    save_folder = QFileInfo(path).absolutePath();
    try {
        write_file_atomically(path, image_data);
    } catch (const std::exception& failure) {
        dialogs.show_error(QStringLiteral("Error"), save_failure_text(failure.what()));
        throw;  // and the line on standard error
    }
    dialogs.show_info(QStringLiteral("Success"), QStringLiteral("Image saved to: ") + path);
}

// The index counts all held records, including those hidden for their size. Only the capture state
// changes here; the entries are brought in line by a rebuild.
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
    // Copied after the dialog has closed, so the export takes the records held at that moment and
    // new captures do not disturb the loop. Images below the minimum display size are exported
    // too.
    const ImageList images = capture.copy_images();
    const QDir dir(folder);
    std::size_t written = 0;
    for (const ImageInfo& image : images) {
        try {
            // Numbers start at 1: the third image is written while the count is still 2.
            write_file_atomically(dir.filePath(export_file_name(written + 1, image.timestamp)),
                                  image.data);
        } catch (const std::exception& failure) {
            // The first failure ends the export. Files written before it stay, and the message
            // gets their count: 2 if the third fails.
            dialogs.show_error(QStringLiteral("Error"),
                               export_failure_text(failure.what(), written, folder));
            throw;
        }
        ++written;
    }
    dialogs.show_info(QStringLiteral("Success"),
                      QStringLiteral("Exported %1 image(s) to:\n%2").arg(written).arg(folder));
}
