// The gallery of held images in the left half of the main window.
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/event_hook.h"
#include "app/handler_guard.h"
#include "app/ostrell_app.h"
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

void OstrellApp::setup_images_panel(QWidget* parent) {
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    // Set once: it does not follow later changes of the spin box.
    auto* toolbar = new QLabel(
        QStringLiteral("Minimum Display Size: %1 bytes").arg(min_size_spin->value()), parent);
    column->addWidget(toolbar, 0, Qt::AlignLeft);

    images_canvas = new QScrollArea(parent);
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

    hooks.push_back(new EventHook(images_canvas->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            run_guarded("on_canvas_configure", [this] { on_canvas_configure(); });
        }
    }));
}

void OstrellApp::on_canvas_configure() {
    // The scrollable frame follows the canvas's width by itself (a resizable scroll area).
    if (capture.has_images()) {
        update_images_display();
    }
}

void OstrellApp::on_window_resize() {
    if (images_canvas == nullptr || !capture.has_images()) {
        return;
    }
    resize_timer.start(window_resize_settle_ms);  // restarting cancels the pending one
}

void OstrellApp::update_images_display() {
    const GalleryPlan plan = plan_gallery();
    show_gallery(plan, make_gallery_pictures(plan.data(), plan.available_width, pictures));
}

std::vector<QByteArray> OstrellApp::GalleryPlan::data() const {
    std::vector<QByteArray> bytes;
    bytes.reserve(records.size());
    for (const ImageInfo& record : records) {
        bytes.push_back(record.data);
    }
    return bytes;
}

OstrellApp::GalleryPlan OstrellApp::plan_gallery() const {
    GalleryPlan plan;
    const auto min_size = static_cast<std::size_t>(min_size_spin->value());
    plan.available_width = gallery_available_width(images_canvas->viewport()->width());
    const ImageList images = capture.copy_images();
    for (std::size_t p = 0; p < images.size(); ++p) {
        if (images[p].size >= min_size) {  // a hidden record's position still counts
            plan.positions.push_back(p);
            plan.records.push_back(images[p]);
        }
    }
    return plan;
}

void OstrellApp::show_gallery(const GalleryPlan& plan, std::vector<GalleryPicture> made) {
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

    if (auto_scroll_btn->isChecked() && !image_widgets.empty()) {
        QTimer::singleShot(auto_scroll_delay_ms, images_canvas, [this] {
            QScrollBar* bar = images_canvas->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
    }
}

QWidget* OstrellApp::make_gallery_entry(const ImageInfo& image, std::size_t position,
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
    auto* info = new QLabel(image_info_text(position + 1, image.size, image.timestamp), frame);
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

    // Queued, with the window as context: the command runs after the click has returned, so a
    // rebuild while its dialog is open may remove this frame safely.
    const auto index = static_cast<std::ptrdiff_t>(position);
    QObject::connect(
        save, &QPushButton::clicked, root,
        [this, data] { run_guarded("save_image", [&] { save_image(data); }); },
        Qt::QueuedConnection);
    QObject::connect(
        remove, &QPushButton::clicked, root,
        [this, index] { run_guarded("delete_image", [&] { delete_image(index); }); },
        Qt::QueuedConnection);
    return frame;
}
