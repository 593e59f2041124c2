/*
 * Shows one receive buffer as text and as a hex dump, beside the console, and keeps one search bar
 * pointed at the tab in front. start_refresh copies the buffer, has make_refill build both texts
 * on a background thread, and then sets both views from that one result. shown_generation stands
 * for the two byte views together, so a step that changes one of them alone must call
 * forget_shown. Each view has a search target that holds the bytes behind its text, and the two
 * are changed together.
 */
#include "views/data_viewer.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "common/number_format.h"
#include "views/hex_dump.h"
#include "views/search_bar.h"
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
    raw_text->preload_fonts_beyond_ascii();
    column->addWidget(raw_text, 1);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    auto* clear_raw = new QPushButton(QStringLiteral("Clear Raw Data"), raw_tab);
    button_row->addWidget(clear_raw);
    column->addLayout(button_row);
    // The capture keeps its bytes: this empties the view, and a later start_refresh fills it again
    // even if the generation is the same.
    connect(clear_raw, &QPushButton::clicked, this, [this] {
        raw_target->decoded_from.clear();
        raw_text->clear();
        forget_shown();
    });

    auto* hex_tab = new QWidget;
    data_tabs->addTab(hex_tab, QStringLiteral("🔢 Hex"));
    auto* grid = new QGridLayout(hex_tab);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* hex_options = new QHBoxLayout;
    hex_caption = new QLabel(hex_tab);
    hex_options->addWidget(hex_caption, 1);
    whole_buffer_btn = new QCheckBox(QStringLiteral("Whole buffer"), hex_tab);
    hex_options->addWidget(whole_buffer_btn);
    grid->addLayout(hex_options, 0, 0);
    hex_text = new TextView(TextView::Wrap::none, hex_tab);
    grid->addWidget(hex_text, 1, 0);
    grid->setRowStretch(1, 1);
    show_hex_caption();
    connect(whole_buffer_btn, &QCheckBox::toggled, this, [this] {
        show_hex_caption();
        // The buffer may not have changed since the last refill, and start_refresh would then
        // return early if the shown generation were kept.
        forget_shown();
        start_refresh();
    });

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

    search_bar = new SearchBar(this);
    layout->addWidget(search_bar, 1, 0);
    raw_target = std::make_unique<TextSearchTarget>(raw_text);
    hex_target = std::make_unique<HexSearchTarget>(hex_text);
    console_target = std::make_unique<TextSearchTarget>(console_text);
    // The first tab became current when it was added, before currentChanged was connected, so
    // add_search_target itself hands over the current tab's target. The search bar has to exist by
    // then.
    add_search_target(raw_tab, raw_target.get());
    add_search_target(hex_tab, hex_target.get());
    add_search_target(console, console_target.get());
    connect(data_tabs, &QTabWidget::currentChanged, this, [this] {
        // Stays null for a tab that has no target, which leaves the search bar with nothing to
        // search.
        SearchTarget* shown = nullptr;
        for (const auto& [tab, target] : search_targets) {
            if (tab == data_tabs->currentWidget()) {
                shown = target;
            }
        }
        search_bar->set_target(shown);
    });
    const auto add_key = [this](QKeySequence keys, Qt::ShortcutContext context, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(context);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    add_key(QKeySequence::Find, Qt::WindowShortcut, [this] { search_bar->open(); });
    add_key(QKeySequence(Qt::Key_F3), Qt::WindowShortcut, [this] {
        if (search_bar->isHidden()) {
            search_bar->open();
        } else {
            search_bar->next_match();
        }
    });
    add_key(QKeySequence(Qt::SHIFT | Qt::Key_F3), Qt::WindowShortcut, [this] {
        if (search_bar->isHidden()) {
            search_bar->open();
        } else {
            search_bar->previous_match();
        }
    });
    // Works while the focus is in this widget or a child of it, unlike the window-wide keys above,
    // so Escape keeps its meaning elsewhere in the window.
    add_key(QKeySequence(Qt::Key_Escape), Qt::WidgetWithChildrenShortcut,
            [this] { search_bar->close_bar(); });
}

// The pointer is kept but not owned: the target has to live for as long as its tab can be switched
// to.
void DataViewer::add_search_target(QWidget* tab, SearchTarget* target) {
    search_targets.emplace_back(tab, target);
    if (tab == data_tabs->currentWidget()) {
        search_bar->set_target(target);
    }
}

void DataViewer::show_hex_caption() {
    hex_caption->setText(
        whole_buffer_btn->isChecked()
            ? QStringLiteral("Offsets count the bytes received since start or Clear")
            : QStringLiteral("The newest %1 bytes; offsets count from the first shown")
                  .arg(group_thousands(hex_window_size)));
}

HexShown DataViewer::hex_shown(const BufferCopy& buffer, bool whole) {
    if (whole) {
        return {buffer.bytes, buffer.first_offset};
    }
    // QByteArray::right gives the whole array when that is shorter: of 5,000 bytes the last 2,048
    // are shown, of 300 all 300, and both are numbered from 0.
    return {buffer.bytes.right(static_cast<qsizetype>(hex_window_size)), 0};
}

void DataViewer::show_raw(const QByteArray& bytes, TextView::Content content) {
    // The target gets the bytes before the view gets the text, so that a search set off by the new
    // text works on the data it came from. show_hex keeps the same order.
    raw_target->decoded_from = bytes;
    raw_text->set_content(std::move(content));
}

void DataViewer::show_hex(const HexShown& shown, TextView::Content content) {
    hex_target->set_dumped(shown.bytes, shown.first_offset);
    hex_text->set_content(std::move(content));
}

void DataViewer::update_raw_display() {
    const QByteArray bytes = capture.raw_copy();
    show_raw(bytes, TextView::make_content(raw_view_text(bytes), raw_text->shape()));
    // The text view may now be newer than the hex view, so no one generation stands for both, and
    // a refresh under way could put older text back.
    forget_shown();
}

void DataViewer::update_hex_display() {
    const HexShown shown = hex_shown(capture.buffer_copy(), whole_buffer_btn->isChecked());
    show_hex(shown, TextView::make_content(hex_dump(byte_span(shown.bytes), shown.first_offset),
                                           hex_text->shape()));
    forget_shown();
}

DataViewer::Refill DataViewer::make_refill(const QByteArray& bytes, TextView::Shape raw_shape,
                                           TextView::Shape hex_shape, const HexShown& hex) {
    // A null array, as in a default HexShown, asks for the newest window of `bytes`; an empty
    // buffer gives an empty dump either way. The span borrows from the arguments and is used up
    // before they go.
    const std::span<const std::uint8_t> dumped =
        hex.bytes.isNull() ? hex_window(byte_span(bytes)) : byte_span(hex.bytes);
    return {TextView::make_content(raw_view_text(bytes), raw_shape),
            TextView::make_content(hex_dump(dumped, hex.first_offset), hex_shape),
            {}};
}

void DataViewer::start_refresh() {
    // Comes first because the early returns below concern the two byte views and must not hold the
    // console back.
    console->start_refresh();
    // This may show a finished refresh and so set shown_generation just before it is compared.
    if (!finish_refresh()) {
        return;
    }
    const std::uint64_t generation = capture.buffer_generation();
    if (shown_generation == generation) {
        return;
    }
    // Both views from this one copy. Taken after the generation, it is as new or newer: at
    // worst the next tick refills once more.
    BufferCopy buffer = capture.buffer_copy();
    const HexShown hex = hex_shown(buffer, whole_buffer_btn->isChecked());
    // The open search bar's search of either view runs with the refill: the new text comes with
    // its matches marked.
    std::optional<SearchBar::Along> along = search_bar->along();
    const SearchTarget* along_target = along.has_value() ? along->target : nullptr;
    // This job makes the raw and hex texts, so a search of the console or of an added tab is not
    // run along with it.
    if (along_target != raw_target.get() && along_target != hex_target.get()) {
        along.reset();
    }
    const bool along_hex = along_target == hex_target.get();
    // The views' shapes are read here, on the widgets' own thread, and the job works on the
    // captured values. QByteArray shares its data, so capturing the bytes does not copy them.
    refreshes.start(
        "update_data_views",
        [bytes = buffer.bytes, hex, raw_shape = raw_text->shape(), hex_shape = hex_text->shape(),
         along, along_hex] {
            Refill refill = make_refill(bytes, raw_shape, hex_shape, hex);
            if (along) {
                // Has to follow make_refill, as a search of the raw view runs over the text just
                // made.
                refill.matches =
                    find_matches(along_hex ? HexSearchTarget::subject_of(hex.bytes)
                                           : TextSearchTarget::subject_of(refill.raw.text, bytes),
                                 along->search);
            }
            return refill;
        },
        [this, generation, bytes = buffer.bytes, hex, along](Refill refill) {
            // Handed over before the views change: when the searched text is replaced, the bar
            // looks for matches stored by found_along, and without them it starts a search of its
            // own.
            if (along) {
                search_bar->found_along(*along, std::move(refill.matches));
            }
            show_raw(bytes, std::move(refill.raw));
            show_hex(hex, std::move(refill.hex));
            // This is the generation read before the copy, so a change that came between the two
            // still differs from it at the next call.
            shown_generation = generation;
        });
}

bool DataViewer::finish_refresh() {
    refreshes.take_returned();
    return !refreshes.busy();
}

void DataViewer::clear_views() {
    // The targets are emptied along with the texts, or a later search would run over bytes that
    // are no longer shown.
    raw_target->decoded_from.clear();
    hex_target->set_dumped({}, 0);
    raw_text->clear();
    hex_text->clear();
    console->clear();
    forget_shown();
}

void DataViewer::forget_shown() {
    shown_generation.reset();
    refreshes.drop_started();
}
