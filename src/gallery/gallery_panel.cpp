#include "gallery/gallery_panel.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "capture/capture_state.h"
#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "picture/image_geometry.h"
#include "picture/image_texts.h"
#include "picture/jpeg_image.h"

namespace {

constexpr int window_resize_settle_ms = 300;
constexpr int auto_scroll_delay_ms = 100;

QFont arial_10() {
    return QFont(QStringLiteral("Arial"), 10);
}

// The info line wraps where the entry is narrow, so that its buttons stay in view; the tool tip
// holds the whole line too.
void set_info_text(QLabel* info, const QString& text) {
    info->setText(text);
    info->setToolTip(text);
}

FrameBytes frame_bytes(const ImageInfo& image) {
    return {image.data, image.format, image.width, image.height};
}

QString info_text_of(const ImageInfo& image, std::size_t position) {
    return image_info_text(position + 1, image.size, image.timestamp, image.broken,
                           raw_picture_text(image.format, image.width, image.height));
}

// An image that opens its preview on a double click of the first mouse button, once it shows
// its picture.
class ImageLabel final : public QLabel {
public:
    ImageLabel(std::function<void()> on_double_click, QWidget* parent)
        : QLabel(parent), on_double_click(std::move(on_double_click)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !pixmap().isNull()) {
            on_double_click();
        }
    }

private:
    std::function<void()> on_double_click;
};

}  // namespace

GalleryPanel::GalleryPanel(CaptureState& capture, FrameCommands& commands,
                           std::function<int()> min_size, std::function<bool()> auto_scroll,
                           QWidget* parent)
    : QWidget(parent),
      capture(capture),
      commands(commands),
      dialogs(commands.dialogs),
      min_size(std::move(min_size)),
      auto_scroll(std::move(auto_scroll)),
      decodes([this] { decode_next(); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    min_size_label = new QLabel(this);
    show_min_size(this->min_size());
    column->addWidget(min_size_label, 0, Qt::AlignLeft);

    images_canvas = new QScrollArea(this);
    images_canvas->setFrameShape(QFrame::NoFrame);
    images_canvas->setWidgetResizable(true);
    images_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    images_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(images_canvas, 1);

    images_scrollable = new QWidget;
    auto* scrollable_layout = new QVBoxLayout(images_scrollable);
    scrollable_layout->setContentsMargins(0, 0, 0, 0);
    images_container = new QWidget(images_scrollable);
    auto* grid = new QGridLayout(images_container);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(20);  // 10 px around each entry
    grid->setColumnStretch(0, 1);
    scrollable_layout->addWidget(images_container);
    scrollable_layout->addStretch(1);
    images_canvas->setWidget(images_scrollable);

    new EventHook(images_canvas->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            run_guarded("on_canvas_configure", [this] { on_canvas_configure(); });
        }
    });

    resize_timer.setSingleShot(true);
    connect(&resize_timer, &QTimer::timeout, this,
            [this] { run_guarded("update_images_display", [this] { rebuild(false); }); });
}

void GalleryPanel::on_canvas_configure() {
    // The scrollable frame follows the canvas's width by itself (a resizable scroll area).
    if (capture.has_images()) {
        rebuild(false);
    }
}

void GalleryPanel::on_window_resize() {
    if (!capture.has_images()) {
        return;
    }
    resize_timer.start(window_resize_settle_ms);  // restarting cancels the pending one
}

void GalleryPanel::update_images_display() {
    rebuild(true);
}

void GalleryPanel::show_min_size(int least) {
    min_size_label->setText(QStringLiteral("Minimum Display Size: %1 bytes").arg(least));
}

void GalleryPanel::rebuild(bool keep_unchanged) {
    const int width = gallery_available_width(images_canvas->viewport()->width());
    if (width != shown_width) {
        keep_unchanged = false;
        decodes.drop_started();  // pictures of the old width
    }
    shown_width = width;
    const int least_shown = min_size();
    show_min_size(least_shown);
    const auto least = static_cast<std::size_t>(least_shown);
    const ImageList images = capture.copy_images();

    auto* grid = static_cast<QGridLayout*>(images_container->layout());
    std::vector<Entry> old = std::exchange(entries, {});
    for (std::size_t p = 0; p < images.size(); ++p) {
        const ImageInfo& image = images[p];
        // Min JPEG is of JPEGs: a raw frame is as long as its pixels.
        if (image.format == FrameFormat::jpeg && image.size < least) {
            continue;  // a hidden record's position still counts
        }
        const FrameBytes content = frame_bytes(image);
        const auto same = std::find_if(old.begin(), old.end(), [&](const Entry& entry) {
            return keep_unchanged && entry.frame != nullptr && entry.position == p &&
                   entry.content == content;
        });
        if (same != old.end()) {
            // The records are stamped anew at every scan of the reader.
            set_info_text(same->info, info_text_of(image, p));
            same->timestamp = image.timestamp;
            entries.push_back(std::exchange(*same, {}));
            continue;
        }
        entries.push_back(make_gallery_entry(image, p, width));
        grid->addWidget(entries.back().frame, static_cast<int>(p), 0);
        if (const DecodedPicture* made = find_decoded_picture(pictures, content, width)) {
            show_picture(entries.back().picture, *made);
        }
    }
    // Deferred: a Save or Delete started from one of these frames may still wait on its dialog.
    for (const Entry& entry : old) {
        if (entry.frame != nullptr) {
            grid->removeWidget(entry.frame);
            entry.frame->hide();
            entry.frame->deleteLater();
        }
    }
    image_widgets.clear();
    std::vector<DecodedPicture> kept;
    for (const Entry& entry : entries) {
        image_widgets.push_back(entry.frame);
        const DecodedPicture* made = find_decoded_picture(pictures, entry.content, width);
        if (made != nullptr && find_decoded_picture(kept, entry.content, width) == nullptr) {
            kept.push_back(*made);
        }
    }
    pictures = std::move(kept);  // only what the entries show: bounded by the held records
    decode_next();

    if (auto_scroll() && !image_widgets.empty()) {
        QTimer::singleShot(auto_scroll_delay_ms, images_canvas, [this] {
            QScrollBar* bar = images_canvas->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
    }
}

bool GalleryPanel::pictures_pending() const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
        return find_decoded_picture(pictures, entry.content, shown_width) == nullptr;
    });
}

void GalleryPanel::decode_next() {
    if (decodes.busy()) {
        return;  // one at a time; the next starts when it comes back
    }
    // The newest first: the one auto scroll brings into view.
    const auto waiting = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
        return find_decoded_picture(pictures, entry.content, shown_width) == nullptr;
    });
    if (waiting == entries.rend()) {
        Q_EMIT pictures_shown();
        return;
    }
    decodes.start(
        "decode_picture",
        [content = waiting->content, width = shown_width] {
            DecodedPicture made = make_decoded_picture(content, width);
            // In the pixmap's own format, so that the label's pixmap and the picture kept for
            // rebuilds share one copy of the pixels instead of holding two.
            made.image = made.image.convertToFormat(QImage::Format_RGB32);
            return made;
        },
        [this](const DecodedPicture& picture) { on_picture_made(picture); });
}

void GalleryPanel::on_picture_made(const DecodedPicture& picture) {
    // Of the width shown: one of another width was dropped on its way.
    bool wanted = false;
    for (const Entry& entry : entries) {
        if (entry.content == picture.frame) {
            show_picture(entry.picture, picture);
            wanted = true;
        }
    }
    if (wanted) {
        pictures.push_back(picture);
    }
}

void GalleryPanel::show_picture(QLabel* label, const DecodedPicture& picture) {
    label->setMinimumSize(0, 0);
    if (picture.failure.isEmpty()) {
        label->setPixmap(QPixmap::fromImage(picture.image));
    } else {
        label->setText(QStringLiteral("[Image load failed: %1]").arg(picture.failure));
        label->setWordWrap(true);
    }
}

GalleryPanel::Entry GalleryPanel::make_gallery_entry(const ImageInfo& image, std::size_t position,
                                                     int width) {
    // A visible frame of its own, so that its info line and buttons are seen to belong to its
    // picture and not to the next one's below.
    auto* frame = new QFrame(images_container);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    frame->setAccessibleName(QStringLiteral("Image #%1").arg(position + 1));
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setVerticalSpacing(10);  // 5 px below the image and 5 px above the info row
    layout->setColumnStretch(0, 1);

    const QByteArray data = image.data;
    auto* picture = new ImageLabel(
        [this, data] { run_guarded("show_large_image", [&] { show_large_image(data); }); }, frame);
    picture->setAlignment(Qt::AlignCenter);
    // Until the picture is made: its size, so the list does not jump.
    const FrameBytes content = frame_bytes(image);
    if (const std::optional<QSize> full = frame_picture_size(content)) {
        const QSize size = gallery_scaled_size(*full, width);
        if (std::int64_t{size.width()} * size.height() <= max_decoded_pixels) {
            picture->setMinimumSize(size);
        }
    }
    layout->addWidget(picture, 0, 0);

    auto* info_row = new QHBoxLayout;
    info_row->setSpacing(0);
    auto* info = new QLabel(frame);
    set_info_text(info, info_text_of(image, position));
    info->setFont(arial_10());
    info->setWordWrap(true);
    info_row->addWidget(info, 1);
    info_row->addSpacing(10);
    auto* save = new QPushButton(QStringLiteral("💾 Save"), frame);
    auto* remove = new QPushButton(QStringLiteral("🗑️ Delete"), frame);
    auto* inspect = new QPushButton(QStringLiteral("🔬 Inspect"), frame);
    inspect->setAccessibleName(QStringLiteral("Inspect"));
    for (QPushButton* button : {save, remove, inspect}) {
        info_row->addSpacing(2);
        info_row->addWidget(button);
        info_row->addSpacing(2);
    }
    layout->addLayout(info_row, 1, 0);

    // Queued, with the panel as context: the command runs after the click has returned, so a
    // rebuild while its dialog is open may remove this frame safely.
    const auto index = static_cast<std::ptrdiff_t>(position);
    connect(
        save, &QPushButton::clicked, this,
        [this, data] { run_guarded("save_image", [&] { save_image(data); }); },
        Qt::QueuedConnection);
    connect(
        remove, &QPushButton::clicked, this,
        [this, index] { run_guarded("delete_image", [&] { delete_image(index); }); },
        Qt::QueuedConnection);
    connect(
        inspect, &QPushButton::clicked, this,
        [this, data] { run_guarded("inspect_image", [&] { inspect_image(data); }); },
        Qt::QueuedConnection);
    // The other commands on a frame, on the picture's menu.
    const std::pair<const char*, void (GalleryPanel::*)(const QByteArray&)> more[] = {
        {"Open", &GalleryPanel::show_large_image},
        {"Copy", &GalleryPanel::copy_image},
        {"Save as PNG…", &GalleryPanel::save_image_png},
    };
    for (const auto& [text, run] : more) {
        auto* action = new QAction(QString::fromUtf8(text), picture);
        connect(
            action, &QAction::triggered, this,
            [this, data, run = run] {
                run_guarded("gallery_command", [&] { (this->*run)(data); });
            },
            Qt::QueuedConnection);
        picture->addAction(action);
    }
    picture->setContextMenuPolicy(Qt::ActionsContextMenu);
    return {position, content, image.sequence, image.timestamp, frame, picture, info};
}
