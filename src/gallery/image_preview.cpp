#include "gallery/image_preview.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>

#include "common/event_hook.h"
#include "common/handler_guard.h"
#include "gallery/image_geometry.h"

void PreviewCanvas::show_picture(const QPixmap& new_picture, QPoint new_at, QSize region) {
    picture = new_picture;
    at = new_at;
    resize(region);
    update();
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(at, picture);
}

ImagePreview::ImagePreview(QWidget* owner, QByteArray image_data)
    : QWidget(owner, Qt::Window), image_data(std::move(image_data)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Image Preview"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

void ImagePreview::load() {
    large_image_original.emplace(image_data);

    auto* main_frame = new QWidget(this);
    static_cast<QGridLayout*>(layout())->addWidget(main_frame, 0, 0);
    auto* grid = new QGridLayout(main_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    // Scrollbars always shown, so the canvas keeps its size whichever view it shows.
    area = new QScrollArea(main_frame);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    drawn = new PreviewCanvas;
    area->setWidget(drawn);
    grid->addWidget(area, 0, 0);
    new EventHook(area->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            run_guarded("update_image_display", [this] { update_image_display(); });
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 10);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* save_button = new QPushButton(QStringLiteral("💾 Save Image"), main_frame);
    auto* original_button = new QPushButton(QStringLiteral("🔍 Original Size"), main_frame);
    auto* close_button = new QPushButton(QStringLiteral("✖️ Close"), main_frame);
    for (QPushButton* button : {save_button, original_button, close_button}) {
        buttons->addSpacing(5);
        buttons->addWidget(button);
        buttons->addSpacing(5);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 2);

    const auto save_now = [this] {
        run_guarded("save_image", [this] { Q_EMIT save_requested(image_data); });
    };
    QObject::connect(save_button, &QPushButton::clicked, this, save_now);
    QObject::connect(original_button, &QPushButton::clicked, this, [this] {
        run_guarded("show_original_size", [this] { show_original_size(); });
    });
    QObject::connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    // Control+S alone: with Shift held it is another key sequence and does not save.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, save_now);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void ImagePreview::update_image_display() {
    const QSize canvas = area->viewport()->size();
    const std::optional<PreviewPlacement> placement = preview_placement(
        QSize(large_image_original->width(), large_image_original->height()), canvas);
    if (!placement) {
        return;
    }
    const QPixmap picture = QPixmap::fromImage(
        large_image_original->resampled(placement->size.width(), placement->size.height()));
    const QPoint top_left =
        placement->centre - QPoint(placement->size.width() / 2, placement->size.height() / 2);
    // The canvas is exactly the visible area: in this view there is nothing to scroll.
    drawn->show_picture(picture, top_left, canvas);
}

void ImagePreview::show_original_size() {
    const QPixmap picture = QPixmap::fromImage(large_image_original->to_qimage());
    drawn->show_picture(picture, QPoint(0, 0), picture.size());
}
