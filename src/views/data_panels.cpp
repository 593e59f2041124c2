// The raw-text and hex tabs of the data viewer.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/handler_guard.h"
#include "app/ostrell_app.h"
#include "capture/byte_view.h"
#include "views/hex_dump.h"
#include "views/utf8_text.h"

namespace {

// The word wrap mode set below counts only with WidgetWidth: under NoWrap each line stays on one
// row. The style hint lets Qt choose another fixed-pitch font where Courier is not installed.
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

// Has to run before update_raw_display, which uses raw_text unchecked. The text wraps at the
// view's width, so no row needs a horizontal scroll bar.
void OstrellApp::setup_raw_panel(QWidget* parent) {
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    raw_text = make_text_view(parent, QPlainTextEdit::WidgetWidth);
    raw_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    raw_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(raw_text, 1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    auto* clear_raw = new QPushButton(QStringLiteral("Clear Raw Data"), parent);
    button_row->addWidget(clear_raw);
    column->addLayout(button_row);
    QObject::connect(clear_raw, &QPushButton::clicked, [this] { raw_text->clear(); });
}

// Has to run before update_hex_display. A dump row must not wrap, or its columns would no longer
// line up; the horizontal scroll bar reaches what does not fit.
void OstrellApp::setup_hex_panel(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    hex_text = make_text_view(parent, QPlainTextEdit::NoWrap);
    hex_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    hex_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(hex_text, 0, 0);
}

void OstrellApp::update_raw_display() {
    raw_text->clear();
    const QByteArray bytes = capture.raw_copy();
    // When the decoder gives no text, the bytes are shown escaped instead.
    const std::optional<QString> text = decode_utf8_with_replacement(bytes);
    raw_text->setPlainText(text ? *text : escape_bytes(bytes));
}

void OstrellApp::update_hex_display() {
    hex_text->clear();
    // The span refers to this copy's bytes, so the copy is held in a local until the dump is made.
    const QByteArray window = capture.tail_copy(hex_window_size);
    hex_text->setPlainText(hex_dump(byte_span(window)));
}
