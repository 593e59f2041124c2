// What the user does with captured images: the frame commands on one, delete, export.
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "capture/capture_state.h"
#include "gallery/gallery_panel.h"
#include "picture/dialogs.h"
#include "picture/image_file.h"
#include "picture/image_texts.h"
#include "widgets/job_progress_bar.h"

namespace {

// What an Export All wrote: the files in order, up to a failure or a cancel.
struct ExportAll {
    std::size_t written = 0;
    std::string failure;  // the one-line reason it stopped, or empty
    bool cancelled = false;
};

// Stops at the first cancel or exception; the files written before it stay in the folder, and
// `written` counts exactly those. An exception comes back as text in the result instead of leaving
// the function, so the count is still there for the message.
ExportAll write_exports(const ImageList& images, const QDir& folder, JobProgress& progress) {
    ExportAll result;
    for (const ImageInfo& image : images) {
        // Checked before each image, so a cancel takes effect between files, never halfway through
        // one. A cancel that arrives during the last write goes unseen, and the export counts as
        // complete.
        if (progress.cancelled()) {
            result.cancelled = true;
            break;
        }
        try {
            // `written` rises only after a successful write and the loop ends at the first
            // failure, so the number is also the image's place in the list: with two files
            // written, the third image gets 3.
            const QString name = export_file_name(result.written + 1, image.timestamp, image.format,
                                                  image.width, image.height);
            write_file_atomically(folder.filePath(name), image.data);
        } catch (const std::exception& failure) {
            result.failure = failure.what();
            break;
        }
        ++result.written;
        progress.advance(1);
    }
    return result;
}

}  // namespace

// Finds the entry by comparing bytes, so when two entries hold identical images, the earlier one
// gives the number, stem and sequence for both.
CommandFrame GalleryPanel::command_frame(const QByteArray& image_data) const {
    for (const Entry& entry : entries) {
        if (entry.content.data == image_data) {
            return {entry.content, QStringLiteral("Image #%1").arg(entry.position + 1),
                    frame_file_stem(entry.position + 1, entry.timestamp, entry.content.format,
                                    entry.content.width, entry.content.height),
                    entry.sequence};
        }
    }
    // The bytes alone still make a usable frame, here without a stem or sequence.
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
    // Only the capture state changes here; `entries` is left alone and catches up when
    // update_images_display() next runs.
    capture.remove_image(index);
}

void GalleryPanel::export_all_images() {
    if (!capture.has_images()) {
        dialogs.show_warning(QStringLiteral("Warning"),
                             QStringLiteral("No images available for export"));
        return;
    }
    const QString folder = dialogs.ask_folder(QStringLiteral("Select Save Folder"), export_folder);
    // With no folder chosen, the last one in `export_folder` is kept.
    if (folder.isEmpty()) {
        return;
    }
    export_folder = folder;
    // The job works on its own list, so images captured or deleted meanwhile do not alter the
    // export; the job's lambda shares ownership and keeps it alive.
    const auto images = std::make_shared<const ImageList>(capture.copy_images());
    // Below the gallery while the files are written on a background thread.
    auto* progress = new JobProgressBar(this);
    progress->setObjectName(QStringLiteral("export_all_progress"));
    layout()->addWidget(progress);
    // The total matches the one step write_exports() advances per file. The first lambda runs on
    // the background thread and so captures no `this`; widgets and dialogs are left to the second,
    // which receives the result.
    progress->run(
        "export_all_images", QStringLiteral("Exporting images"), images->size(),
        [images, folder](JobProgress& job) { return write_exports(*images, QDir(folder), job); },
        [this, progress, folder](const ExportAll& result) {
            // Placed before the branches so that the bar goes on every outcome, the throw
            // included. Deletion is deferred because the bar was handed this callback and may
            // still be running it.
            progress->deleteLater();
            if (!result.failure.empty()) {
                dialogs.show_error(
                    QStringLiteral("Error"),
                    export_failure_text(result.failure.c_str(), result.written, folder));
                throw std::runtime_error(result.failure);  // and the line on standard error
            }
            if (result.cancelled) {
                // A cancel before the first file leaves nothing to report, so it ends silently.
                if (result.written > 0) {
                    dialogs.show_warning(
                        QStringLiteral("Warning"),
                        QStringLiteral("Export cancelled:\n%1 image(s) were written before it, "
                                       "in:\n%2")
                            .arg(result.written)
                            .arg(folder));
                }
                return;
            }
            dialogs.show_info(
                QStringLiteral("Success"),
                QStringLiteral("Exported %1 image(s) to:\n%2").arg(result.written).arg(folder));
        });
}
