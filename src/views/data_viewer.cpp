#include "views/data_viewer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "views/hex_dump.h"
#include "views/utf8_text.h"

namespace {

QPlainTextEdit* make_text_view(QWidget* parent, QPlainTextEdit::LineWrapMode wrap) {
    auto* view = new QPlainTextEdit(parent);
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);
    view->setLineWrapMode(wrap);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return view;
}

}  // namespace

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
    raw_text = make_text_view(raw_tab, QPlainTextEdit::WidgetWidth);
    raw_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    raw_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(raw_text, 1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    auto* clear_raw = new QPushButton(QStringLiteral("Clear Raw Data"), raw_tab);
    button_row->addWidget(clear_raw);
    column->addLayout(button_row);
    connect(clear_raw, &QPushButton::clicked, raw_text, &QPlainTextEdit::clear);

    auto* hex_tab = new QWidget;
    data_tabs->addTab(hex_tab, QStringLiteral("🔢 Hex"));
    auto* grid = new QGridLayout(hex_tab);
    grid->setContentsMargins(0, 0, 0, 0);
    hex_text = make_text_view(hex_tab, QPlainTextEdit::NoWrap);
    hex_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    hex_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(hex_text, 0, 0);
}

void DataViewer::update_raw_display() {
    raw_text->clear();
    const QByteArray bytes = capture.raw_copy();
    const std::optional<QString> text = decode_utf8_with_replacement(bytes);
    raw_text->setPlainText(text ? *text : escape_bytes(bytes));
}

void DataViewer::update_hex_display() {
    hex_text->clear();
    const QByteArray window = capture.tail_copy(hex_window_size);
    hex_text->setPlainText(hex_dump(byte_span(window)));
}

void DataViewer::clear_views() {
    raw_text->clear();
    hex_text->clear();
}
