#include "picture/frame_commands.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <exception>
#include <limits>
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

// Shorter jobs end without a progress window flashing by.
constexpr int progress_delay_ms = 300;

// The whole picture at full size, or why the frame does not decode. On a background thread.
struct WholePicture {
    std::optional<QImage> image;
    QString failure;
};

WholePicture decode_whole(const FrameBytes& frame) {
    try {
        const std::unique_ptr<FrameRenderer> renderer = make_frame_renderer(frame);
        return {renderer->scaled(renderer->size()), {}};
    } catch (const ImageError& failure) {
        return {std::nullopt, QString::fromUtf8(failure.what())};
    }
}

void show_decode_failure(Dialogs& dialogs, const QString& doing, const QString& failure) {
    dialogs.show_error(QStringLiteral("Error"),
                       QStringLiteral("Cannot %1: %2").arg(doing, failure));
}

// What a Save as PNG's job comes back with; a cancelled one's is dropped unseen.
struct PngWritten {
    QString decode_failure;
    std::exception_ptr write_failure;
};

}  // namespace

FrameCommands::FrameCommands(Dialogs& dialogs)
    : dialogs(dialogs), jobs([this] { job_returned(); }) {
    show_delay.setSingleShot(true);
    show_delay.setInterval(progress_delay_ms);
    QObject::connect(&show_delay, &QTimer::timeout, [this] {
        if (progress_window != nullptr && jobs.busy()) {
            progress_window->show();
        }
    });
}

// The progress window calls in here, so it goes first.
FrameCommands::~FrameCommands() {
    delete progress_window;
}

void FrameCommands::write(const QString& path, const QByteArray& bytes) {
    save_folder = QFileInfo(path).absolutePath();
    std::exception_ptr failure;
    try {
        write_file_atomically(path, bytes);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    tell_written(path, failure);
}

void FrameCommands::tell_written(const QString& path, const std::exception_ptr& failure) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& reason) {
            dialogs.show_error(QStringLiteral("Error"), save_failure_text(reason.what()));
            throw;  // and the line on standard error
        }
    }
    dialogs.show_info(QStringLiteral("Success"), QStringLiteral("Image saved to: ") + path);
}

void FrameCommands::begin_job(const QString& what) {
    if (progress_window == nullptr) {
        progress_window = new QProgressDialog(QApplication::activeWindow());
        progress_window->setWindowTitle(QStringLiteral("Picture"));
        progress_window->setRange(0, 0);  // a decode has no steps to count
        progress_window->setAutoClose(false);
        progress_window->setAutoReset(false);
        // Shown by the delay alone, not by the dialog's own guess at how long the job takes.
        progress_window->setMinimumDuration(std::numeric_limits<int>::max());
        progress_window->cancel();
        QObject::connect(progress_window, &QProgressDialog::canceled, progress_window,
                         [this] { cancel(); });
    }
    progress_window->setLabelText(what + QStringLiteral("…"));
    progress_window->setAccessibleName(what);
    if (!progress_window->isVisible()) {
        show_delay.start();
    }
}

void FrameCommands::job_returned() {
    if (!jobs.busy()) {
        show_delay.stop();
        if (progress_window != nullptr) {
            progress_window->hide();
        }
    }
}

void FrameCommands::cancel() {
    running->cancel();
    // Jobs started after this one are not stopped by it.
    running = std::make_shared<JobProgress>();
    jobs.drop_started();
    show_delay.stop();
    if (progress_window != nullptr) {
        progress_window->hide();
    }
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
    save_folder = QFileInfo(path).absolutePath();
    jobs.start(
        "save_image_png",
        [content = frame.content, path, progress = running] {
            PngWritten written;
            const WholePicture picture = decode_whole(content);
            if (!picture.image) {
                written.decode_failure = picture.failure;
                return written;
            }
            QByteArray png;
            if (!progress->cancelled()) {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                picture.image->save(&buffer, "PNG");
            }
            // Checked last just before the write: a cancelled save leaves no file.
            if (!progress->cancelled()) {
                try {
                    write_file_atomically(path, png);
                } catch (const std::exception&) {
                    written.write_failure = std::current_exception();
                }
            }
            return written;
        },
        [this, path](const PngWritten& written) {
            if (!written.decode_failure.isEmpty()) {
                show_decode_failure(dialogs, QStringLiteral("save the picture"),
                                    written.decode_failure);
                return;
            }
            tell_written(path, written.write_failure);
        });
    begin_job(QStringLiteral("Saving the picture as PNG"));
}

void FrameCommands::copy(const CommandFrame& frame) {
    jobs.start(
        "copy_image", [content = frame.content] { return decode_whole(content); },
        [this, frame](const WholePicture& picture) {
            if (!picture.image) {
                show_decode_failure(dialogs, QStringLiteral("copy the picture"), picture.failure);
                return;
            }
            // The picture, and a JPEG's own bytes for programs that take a JPEG.
            auto* data = new QMimeData;
            data->setImageData(*picture.image);
            if (!frame.content.raw()) {
                data->setData(QStringLiteral("image/jpeg"), frame.content.data);
            }
            QApplication::clipboard()->setMimeData(data);
        });
    begin_job(QStringLiteral("Copying the picture"));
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
