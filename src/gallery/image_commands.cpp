// What the user does with captured images: preview, save, delete, export.
#include <QDir>
#include <QFile>
#include <stdexcept>

#include "capture/capture_state.h"
#include "gallery/dialogs.h"
#include "gallery/gallery_panel.h"
#include "gallery/image_preview.h"
#include "gallery/image_texts.h"

namespace {

// Writes `bytes` to `path` exactly, creating or emptying the file. Throws with the path and the
// system's reason when it cannot.
void write_image_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error(
            QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

}  // namespace

void GalleryPanel::show_large_image(const QByteArray& image_data) {
    auto* preview = new ImagePreview(window(), image_data);
    connect(preview, &ImagePreview::save_requested, this, &GalleryPanel::save_image);
    preview->showMaximized();
    preview->load();
}

void GalleryPanel::save_image(const QByteArray& image_data) {
    const QString path = dialogs.ask_save_path();
    if (path.isEmpty()) {
        return;
    }
    write_image_file(path, image_data);
    dialogs.show_info(QStringLiteral("Success"), QStringLiteral("Image saved to: ") + path);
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
    const QString folder = dialogs.ask_folder(QStringLiteral("Select Save Folder"));
    if (folder.isEmpty()) {
        return;
    }
    const ImageList images = capture.copy_images();
    const QDir dir(folder);
    std::size_t written = 0;
    for (const ImageInfo& image : images) {
        write_image_file(dir.filePath(export_file_name(written + 1, image.timestamp)), image.data);
        ++written;
    }
    dialogs.show_info(QStringLiteral("Success"),
                      QStringLiteral("Exported %1 image(s) to:\n%2").arg(written).arg(folder));
}
