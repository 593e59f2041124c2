#include "gallery/gallery_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "capture/capture_state.h"
#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "gallery/image_geometry.h"
#include "gallery/image_texts.h"

namespace {

constexpr int window_resize_settle_ms = 300;
constexpr int auto_scroll_delay_ms = 100;

QFont arial_10() {
    return QFont(QStringLiteral("Arial"), 10);
}

// An image that opens its preview on a double click of the first mouse button.
class ImageLabel final : public QLabel {
public:
    ImageLabel(std::function<void()> on_double_click, QWidget* parent)
        : QLabel(parent), on_double_click(std::move(on_double_click)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            on_double_click();
        }
    }

private:
    std::function<void()> on_double_click;
};

}  // namespace

GalleryPanel::GalleryPanel(CaptureState& capture, Dialogs& dialogs, std::function<int()> min_size,
                           std::function<bool()> auto_scroll, QWidget* parent)
    : QWidget(parent),
      capture(capture),
      dialogs(dialogs),
      min_size(std::move(min_size)),
      auto_scroll(std::move(auto_scroll)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    // Set once: it does not follow later changes of the setting.
    auto* toolbar =
        new QLabel(QStringLiteral("Minimum Display Size: %1 bytes").arg(this->min_size()), this);
    column->addWidget(toolbar, 0, Qt::AlignLeft);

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
            [this] { run_guarded("update_images_display", [this] { update_images_display(); }); });
}

void GalleryPanel::on_canvas_configure() {
    // The scrollable frame follows the canvas's width by itself (a resizable scroll area).
    if (capture.has_images()) {
        update_images_display();
    }
}

void GalleryPanel::on_window_resize() {
    if (!capture.has_images()) {
        return;
    }
    resize_timer.start(window_resize_settle_ms);  // restarting cancels the pending one
}

void GalleryPanel::update_images_display() {
    const Plan plan = plan_gallery();
    show_gallery(plan, make_gallery_pictures(plan.data(), plan.available_width, pictures));
}

GalleryPanel::PendingRefresh GalleryPanel::start_refresh() const {
    PendingRefresh pending{plan_gallery(), {}};
    pending.made = std::async(std::launch::async, make_gallery_pictures, pending.plan.data(),
                              pending.plan.available_width, pictures);
    return pending;
}

void GalleryPanel::finish_refresh(PendingRefresh& pending) {
    show_gallery(pending.plan, pending.made.get());
}

std::vector<QByteArray> GalleryPanel::Plan::data() const {
    std::vector<QByteArray> bytes;
    bytes.reserve(records.size());
    for (const ImageInfo& record : records) {
        bytes.push_back(record.data);
    }
    return bytes;
}

GalleryPanel::Plan GalleryPanel::plan_gallery() const {
    Plan plan;
    const auto least = static_cast<std::size_t>(min_size());
    plan.available_width = gallery_available_width(images_canvas->viewport()->width());
    const ImageList images = capture.copy_images();
    for (std::size_t p = 0; p < images.size(); ++p) {
        if (images[p].size >= least) {  // a hidden record's position still counts
            plan.positions.push_back(p);
            plan.records.push_back(images[p]);
        }
    }
    return plan;
}

void GalleryPanel::show_gallery(const Plan& plan, std::vector<GalleryPicture> made) {
    // Deferred: a Save or Delete started from one of these frames may still wait on its dialog.
    auto* grid = static_cast<QGridLayout*>(images_container->layout());
    for (QWidget* frame : image_widgets) {
        grid->removeWidget(frame);
        frame->hide();
        frame->deleteLater();
    }
    image_widgets.clear();

    for (std::size_t k = 0; k < plan.records.size(); ++k) {
        QWidget* frame = make_gallery_entry(plan.records[k], plan.positions[k], made[k]);
        grid->addWidget(frame, static_cast<int>(plan.positions[k]), 0);
        image_widgets.push_back(frame);
    }
    pictures = std::move(made);

    if (auto_scroll() && !image_widgets.empty()) {
        QTimer::singleShot(auto_scroll_delay_ms, images_canvas, [this] {
            QScrollBar* bar = images_canvas->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
    }
}

QWidget* GalleryPanel::make_gallery_entry(const ImageInfo& image, std::size_t position,
                                          const GalleryPicture& picture) {
    auto* frame = new QFrame(images_container);
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(10);  // 5 px below the image and 5 px above the info row
    layout->setColumnStretch(0, 1);

    const QByteArray data = image.data;
    QLabel* shown = nullptr;
    if (picture.failure.isEmpty()) {
        shown = new ImageLabel(
            [this, data] { run_guarded("show_large_image", [&] { show_large_image(data); }); },
            frame);
        shown->setPixmap(QPixmap::fromImage(picture.image));
    } else {
        shown = new QLabel(QStringLiteral("[Image load failed: %1]").arg(picture.failure), frame);
        shown->setWordWrap(true);
    }
    shown->setAlignment(Qt::AlignCenter);
    layout->addWidget(shown, 0, 0);

    auto* info_row = new QHBoxLayout;
    info_row->setSpacing(0);
    auto* info =
        new QLabel(image_info_text(position + 1, image.size, image.timestamp, image.broken), frame);
    info->setFont(arial_10());
    info_row->addWidget(info, 1, Qt::AlignLeft);
    info_row->addSpacing(10);
    auto* save = new QPushButton(QStringLiteral("💾 Save"), frame);
    auto* remove = new QPushButton(QStringLiteral("🗑️ Delete"), frame);
    for (QPushButton* button : {save, remove}) {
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
    return frame;
}
