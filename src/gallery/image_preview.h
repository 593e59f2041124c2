#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "gallery/jpeg_image.h"

class QScrollArea;

// Where the preview draws: a plain widget inside a scroll area, holding the picture it shows.
class PreviewCanvas final : public QWidget {
public:
    using QWidget::QWidget;
    // Shows `picture` with its top-left corner at `at`, on a canvas of `region` (the scroll
    // region).
    void show_picture(const QPixmap& picture, QPoint at, QSize region);
    QRect picture_rect() const { return {at, picture.size()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture;
    QPoint at;
};

// A window of its own for one image: fitted to the window and never enlarged, or at full size
// with scrollbars; Save asks for the bytes it was opened with, whatever became of their record.
class ImagePreview final : public QWidget {
    Q_OBJECT
public:
    // A window owned by `owner`, titled "Image Preview", still empty.
    ImagePreview(QWidget* owner, QByteArray image_data);

    // Decodes the bytes and fills the window. Throws ImageError when they do not decode; the
    // window then stays empty.
    void load();

    // The fitted view; runs on every size change of the canvas.
    void update_image_display();
    // The full-size view, from the top-left corner.
    void show_original_size();

    QScrollArea* canvas_area() const { return area; }
    const PreviewCanvas* canvas() const { return drawn; }

Q_SIGNALS:
    // Save Image or Control+S, with the bytes the window was opened with.
    void save_requested(const QByteArray& image_data);

private:
    QByteArray image_data;
    std::optional<JpegImage> large_image_original;
    QScrollArea* area = nullptr;
    PreviewCanvas* drawn = nullptr;
};
