#include "views/data_viewer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "views/hex_dump.h"
#include "views/utf8_text.h"

DataViewer::DataViewer(const CaptureState& capture, QWidget* parent)
    : QWidget(parent), capture(capture) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    data_tabs = new QTabWidget(this);
    layout->addWidget(data_tabs, 0, 0);

    auto* raw_tab = new QWidget;
    data_tabs->addTab(raw_tab, QStringLiteral("📄 Raw Data"));
    auto* column = new QVBoxLayout(raw_tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    raw_text = new TextView(TextView::Wrap::word_or_anywhere, raw_tab);
    // Stray bytes decode to characters of any script; the hex view shows ASCII only.
    raw_text->preload_fonts();
    column->addWidget(raw_text, 1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    auto* clear_raw = new QPushButton(QStringLiteral("Clear Raw Data"), raw_tab);
    button_row->addWidget(clear_raw);
    column->addLayout(button_row);
    connect(clear_raw, &QPushButton::clicked, this, [this] {
        raw_text->clear();
        forget_shown();
    });

    auto* hex_tab = new QWidget;
    data_tabs->addTab(hex_tab, QStringLiteral("🔢 Hex"));
    auto* grid = new QGridLayout(hex_tab);
    grid->setContentsMargins(0, 0, 0, 0);
    hex_text = new TextView(TextView::Wrap::none, hex_tab);
    grid->addWidget(hex_text, 0, 0);

    console = new ConsolePane(capture);
    data_tabs->addTab(console, QStringLiteral("Console"));
    console_text = console->text_view();

    // In the tab bar's row, so that it reads as the views' setting and moves nothing.
    follow_newest_btn = new QCheckBox(QStringLiteral("Follow Newest"), data_tabs);
    data_tabs->setCornerWidget(follow_newest_btn, Qt::TopRightCorner);
    connect(follow_newest_btn, &QCheckBox::toggled, this, [this](bool on) {
        raw_text->set_follow_end(on);
        hex_text->set_follow_end(on);
        console_text->set_follow_end(on);
    });
}

void DataViewer::update_raw_display() {
    raw_text->set_text(raw_view_text(capture.raw_copy()));
    forget_shown();
}

void DataViewer::update_hex_display() {
    hex_text->set_text(hex_view_text(byte_span(capture.tail_copy(hex_window_size))));
    forget_shown();
}

DataViewer::Refill DataViewer::make_refill(const QByteArray& bytes, TextView::Shape raw_shape,
                                           TextView::Shape hex_shape) {
    return {TextView::make_content(raw_view_text(bytes), raw_shape),
            TextView::make_content(hex_view_text(byte_span(bytes)), hex_shape)};
}

void DataViewer::start_refresh() {
    console->start_refresh();
    if (!finish_refresh()) {
        return;
    }
    const std::uint64_t generation = capture.buffer_generation();
    if (shown_generation == generation) {
        return;
    }
    // Both views from this one copy. Taken after the generation, it is as new or newer: at
    // worst the next tick refills once more.
    const QByteArray bytes = capture.raw_copy();
    refreshes.start(
        "update_data_views",
        [bytes, raw_shape = raw_text->shape(), hex_shape = hex_text->shape()] {
            return make_refill(bytes, raw_shape, hex_shape);
        },
        [this, generation](Refill refill) {
            raw_text->set_content(std::move(refill.raw));
            hex_text->set_content(std::move(refill.hex));
            shown_generation = generation;
        });
}

bool DataViewer::finish_refresh() {
    refreshes.take_returned();
    return !refreshes.busy();
}

void DataViewer::clear_views() {
    raw_text->clear();
    hex_text->clear();
    console->clear();
    forget_shown();
}

void DataViewer::forget_shown() {
    shown_generation.reset();
    refreshes.drop_started();
}
