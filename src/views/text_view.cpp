/*
 * A read-only text widget that turns Qt events into calls on `model`, which holds the text, the
 * selection, the caret and the scroll place. New text enters through set_content(), and painting
 * asks the model for the visible segments and hands back a record of what was drawn, so that a
 * later change can repaint only the bands that differ. Whatever scrolls the model must then call
 * update_scroll_bars(), while a bar the user moves reports back through scrollContentsBy();
 * `updating_bars` keeps the two from answering each other. Keys and the mouse end in
 * caret_moved(), which scrolls, repaints and tells assistive tools.
 */
#include "views/text_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <map>

#include "views/text_view_accessible.h"

namespace {

// Whether Qt can shape `script` with the fonts installed. Scripts Qt shapes only with a font's
// OpenType tables get a warning for every fallback font without them, hundreds of lines on
// standard error, and nothing to show: no font is worth loading for them.
bool shapeable(QChar::Script script) {
    // The scripts Qt lays out only with OpenType, and their writing systems.
    static const std::map<QChar::Script, QFontDatabase::WritingSystem> needing_open_type = {
        {QChar::Script_Syriac, QFontDatabase::Syriac},
        {QChar::Script_Thaana, QFontDatabase::Thaana},
        {QChar::Script_Devanagari, QFontDatabase::Devanagari},
        {QChar::Script_Bengali, QFontDatabase::Bengali},
        {QChar::Script_Gurmukhi, QFontDatabase::Gurmukhi},
        {QChar::Script_Gujarati, QFontDatabase::Gujarati},
        {QChar::Script_Oriya, QFontDatabase::Oriya},
        {QChar::Script_Tamil, QFontDatabase::Tamil},
        {QChar::Script_Telugu, QFontDatabase::Telugu},
        {QChar::Script_Kannada, QFontDatabase::Kannada},
        {QChar::Script_Malayalam, QFontDatabase::Malayalam},
        {QChar::Script_Sinhala, QFontDatabase::Sinhala},
        {QChar::Script_Khmer, QFontDatabase::Khmer},
        {QChar::Script_Nko, QFontDatabase::Nko},
    };
    // A script missing from the table passes without a question to the font database; one in it
    // needs at least one installed family.
    const auto found = needing_open_type.find(script);
    return found == needing_open_type.end() || !QFontDatabase::families(found->second).isEmpty();
}

// A character of each stretch of code points that decoded bytes reach: densely where two-byte
// sequences land, then across the rest of the first plane and the next two; none of a script
// the installed fonts cannot shape. A stretch of the script before is left out: loading a font
// is what takes the time, and each glyph more of a large one (a CJK fallback) stays resident.
const QString& font_sample() {
    // Built once, at the first call, so the fonts installed at that moment decide what it holds
    // for the rest of the run.
    static const QString sample = [] {
        QString text;
        const auto add = [&text](char32_t from, char32_t to, char32_t step) {
            // Restarts with each call of `add`, and remembers only the script taken last: a script
            // that comes back after another is sampled again. From 0x80 in steps of 16, U+0080 is
            // taken as Common, U+0090 to U+00B0 are skipped as the same script, and U+00C0 is
            // taken as Latin.
            auto last = QChar::Script_Unknown;
            for (char32_t c = from; c < to; c += step) {
                const QChar::Script script = QChar::script(c);
                if (!QChar::isSurrogate(c) && shapeable(script) && script != last) {
                    text.append(QChar::fromUcs4(c));
                    last = script;
                }
            }
        };
        // The three stretches test 120, 992 and 512 code points, 1624 in all, so the sample stays
        // short however many characters the fonts have.
        add(0x80, 0x800, 16);
        add(0x800, 0x10000, 64);
        add(0x10000, 0x30000, 256);
        return text;
    }();
    return sample;
}

}  // namespace

// The model gets the viewport's size through a callback, so it reads the current size instead of
// keeping a copy that a resize would outdate. The font passed here is only the inherited one; the
// fixed-width font replaces it below.
TextView::TextView(Wrap wrap, QWidget* parent)
    : QAbstractScrollArea(parent), model(wrap, font(), [this] { return viewport()->size(); }) {
    // A static initialiser runs once per process, so the first view installs the factory for all
    // later ones.
    static const bool factory_installed = [] {
        QAccessible::installFactory(&text_view_accessible);
        return true;
    }();
    Q_UNUSED(factory_installed);

    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(wrap == Wrap::none ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    // The local `font` hides the method of that name, hence `this->`. The bars are computed after
    // this because their ranges depend on the font's measures.
    model.set_font(this->font());
    update_scroll_bars();

    // A timer of interval 0 fires each time the event loop has nothing else waiting, so input and
    // painting get their turn between slices.
    font_preload.setInterval(0);
    connect(&font_preload, &QTimer::timeout, this, [this] {
        // Small slices, as one new script may take tens of milliseconds.
        constexpr qsizetype slice = 64;
        // The layout is thrown away: making it is what has Qt load the fonts for these characters.
        // A sample of 150 would take three ticks, at 0, 64 and 128, the last one shortened by
        // mid(), and stop when `preloaded` reaches 192.
        const QString& sample = font_sample();
        QTextLayout layout(sample.mid(preloaded, slice), this->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        preloaded += slice;
        if (preloaded >= sample.size()) {
            font_preload.stop();
        }
    });
}

TextView::~TextView() = default;

// Loads nothing yet: it only arms the flag that set_content() checks against the first content
// with characters beyond ASCII.
void TextView::preload_fonts_beyond_ascii() {
    preload_on_first_script = true;
}

// Disarms the flag, so that later text does not start the loading over. A direct call while
// loading is under way begins again from the first slice.
void TextView::preload_fonts() {
    preload_on_first_script = false;
    preloaded = 0;
    font_preload.start();
}

void TextView::set_text(QString text) {
    set_content(make_content(std::move(text), shape()));
}

// The order matters: the old text and whether a selection or caret may be on screen are read
// before the model takes the new content, since afterwards they would describe the new state. The
// old text is fetched only when an assistive tool will receive it.
void TextView::set_content(Content made) {
    if (preload_on_first_script && made.beyond_ascii) {
        preload_fonts();
    }
    const QString old_text = QAccessible::isActive() ? model.text() : QString();
    // A selection or a caret drawn before is gone wherever it was.
    const bool marks_shown = selection_start() < selection_end() || hasFocus();
    model.set_content(std::move(made), viewport()->isVisible());
    // A view that follows the end keeps its sideways position through refills; any other starts
    // again at the left edge.
    if (!model.following_end()) {
        horizontalScrollBar()->setValue(0);
    }
    update_scroll_bars();
    // A hidden view paints all of itself when shown, so it lays nothing out now.
    if (marks_shown || model.nothing_drawn() || !viewport()->isVisible()) {
        viewport()->update();
    } else {
        // What was drawn is known and carries no selection or caret, so comparing bands is enough.
        update_changed();
    }
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old_text, model.text());
        QAccessible::updateAccessibility(&event);
    }
    // Comes last, so that a slot finds the text, the bars and the repaint request already up to
    // date.
    emit text_replaced();
}

// `marks` is a function asked anew at each paint, not a stored list, so a repaint is all that new
// marks need.
void TextView::set_marks(Marks new_marks) {
    marks = std::move(new_marks);
    viewport()->update();
}

// The marks that touch [from, to), cut to it, still in positions of the whole text. A mark at 10
// of length 20, asked for 15 to 40, comes back as 15 with length 15; one left empty by the cut is
// dropped.
std::vector<TextView::Mark> TextView::marks_between(qsizetype from, qsizetype to) const {
    std::vector<Mark> cut;
    if (!marks) {
        return cut;
    }
    for (const Mark& mark : marks(from, to)) {
        const qsizetype start = std::max(mark.start, from);
        const qsizetype end = std::min(mark.start + mark.length, to);
        if (start < end) {
            cut.push_back({start, end - start, mark.current});
        }
    }
    return cut;
}

// Moves neither the caret nor the selection, and repaints even when the position was already in
// view.
void TextView::reveal(qsizetype position) {
    ensure_visible(position);
    viewport()->update();
}

void TextView::set_follow_end(bool on) {
    model.set_follow_end(on);
    if (on) {
        scrolled();
    }
}

void TextView::clear() {
    set_text({});
}

// Does not pass through caret_moved(), so the view stays where it is instead of jumping to the
// caret.
void TextView::select_all() {
    model.select_all();
    viewport()->update();
    notify_selection_changed();
}

// Without a selection the clipboard keeps what it had.
void TextView::copy() const {
    if (selection_start() < selection_end()) {
        QGuiApplication::clipboard()->setText(selected_text());
    }
}

void TextView::set_selection(qsizetype anchor, qsizetype position) {
    model.set_selection(anchor, position);
    caret_moved();
}

void TextView::update_changed() {
    QRegion changed;
    for (const auto& [top_y, height] : model.changed_bands()) {
        // Rounds outwards to whole pixels, so that no edge of a changed band stays stale: a top of
        // 10.4 and a height of 15.2 become the 16 pixels from 10 to 26.
        changed += QRectF(0, top_y, viewport()->width(), height).toAlignedRect();
    }
    viewport()->update(changed);
}

void TextView::scrolled() {
    update_scroll_bars();
    viewport()->update();
}

// Vertically the model moves first and the bar follows. Sideways it is the other way round: the
// bar is set, and scrollContentsBy() passes its value to the model. The vertical step comes first
// because it refreshes the bar's range, to which setValue() clamps.
void TextView::ensure_visible(qsizetype position) {
    if (model.scroll_into_view(position)) {
        scrolled();
    }
    if (const std::optional<int> x = model.x_to_show(position)) {
        horizontalScrollBar()->setValue(*x);
    }
}

void TextView::move_caret(qsizetype position, bool keep_anchor) {
    model.move_caret(position, keep_anchor);
    caret_moved();
}

// The common end of caret moves by key, mouse or set_selection(). It repaints everything because
// the old caret and selection may lie anywhere in view.
void TextView::caret_moved() {
    ensure_visible(caret_position());
    viewport()->update();
    notify_selection_changed();
}

void TextView::update_scroll_bars() {
    // Setting a range or a value can call scrollContentsBy() at once. Without this flag the model
    // would take its own numbers, perhaps clamped on the way, for a scroll by the user.
    updating_bars = true;
    const TextViewport::Bars bars = model.bars();
    QScrollBar* vertical = verticalScrollBar();
    // QScrollBar works in int, so larger numbers are capped instead of wrapping. The range is set
    // before the value, which would otherwise be clamped to the old range.
    vertical->setRange(0, static_cast<int>(std::min<long long>(bars.vertical_maximum, INT_MAX)));
    vertical->setPageStep(static_cast<int>(std::min<long long>(bars.vertical_page, INT_MAX)));
    vertical->setSingleStep(1);
    vertical->setValue(static_cast<int>(std::min<long long>(bars.vertical_value, INT_MAX)));
    // No horizontal value is set here: the bar itself holds the sideways position, and the model
    // only copies it.
    if (model.wrap() == Wrap::none) {
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setRange(0, bars.horizontal_maximum);
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(static_cast<int>(model.char_width()));
    }
    updating_bars = false;
}

void TextView::notify_selection_changed() {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleTextCursorEvent moved_event(this, static_cast<int>(caret_position()));
    QAccessible::updateAccessibility(&moved_event);
    QAccessibleTextSelectionEvent selection_event(this, static_cast<int>(selection_start()),
                                                  static_cast<int>(selection_end()));
    QAccessible::updateAccessibility(&selection_event);
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const qsizetype selected_from = selection_start();
    const qsizetype selected_to = selection_end();
    const qsizetype caret = caret_position();
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    QTextCharFormat marked;
    marked.setBackground(QColor(255, 236, 140));
    marked.setForeground(Qt::black);
    QTextCharFormat current_mark;
    current_mark.setBackground(QColor(255, 150, 50));
    current_mark.setForeground(Qt::black);
    // Where a long line is cut, one position is both the end of a piece and the start of the next;
    // drawing the caret only in the segment the model names avoids showing it twice.
    const std::size_t caret_segment = model.segment_of(caret);
    std::vector<LayoutCache::Drawn> drawn;
    model.for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF origin) {
        drawn.push_back(model.drawn_at(segment, origin));
        const TextSegment& piece = model.segment(segment);
        QList<QTextLayout::FormatRange> selections;
        // Marks count from the start of the text, format ranges from the start of the piece: in a
        // piece starting at 3000, a mark at 3010 becomes 10. A mark across a cut is drawn in
        // parts, one per piece.
        for (const Mark& mark : marks_between(piece.start, piece.start + piece.length)) {
            selections.append({static_cast<int>(mark.start - piece.start),
                               static_cast<int>(mark.length),
                               mark.current ? current_mark : marked});
        }
        // Added after the marks, so that the selection is painted over them where they overlap.
        const qsizetype from = std::max(selected_from, piece.start);
        const qsizetype to = std::min(selected_to, piece.start + piece.length);
        if (from < to) {
            selections.append(
                {static_cast<int>(from - piece.start), static_cast<int>(to - from), selected});
        }
        layout.draw(&painter, origin, selections, event->rect());
        if (hasFocus() && segment == caret_segment) {
            // The caret may stand within the line end, which the piece leaves out: with 5
            // characters before a CR LF, a caret at 6 is drawn at 5.
            layout.drawCursor(&painter, origin,
                              static_cast<int>(std::min(caret - piece.start, piece.length)));
        }
    });
    // Covers the visible segments even when only part of the viewport is repainted, so the record
    // for update_changed() is whole.
    model.set_drawn(std::move(drawn));
    // Layout may have replaced estimated row counts with true ones.
    update_scroll_bars();
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    model.resized();
    update_scroll_bars();
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        model.set_font(font());
        update_scroll_bars();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int, int dy) {
    // Stands before the check of the flag on purpose: when update_scroll_bars() shrinks the
    // horizontal range, the bar's value may drop, and the model must still learn of it.
    model.set_x_offset(horizontalScrollBar()->value());
    if (updating_bars) {
        return;
    }
    if (dy != 0) {
        const QScrollBar* bar = verticalScrollBar();
        // The bar's position is read afresh instead of adding up `dy`. The second argument tells
        // the model that the bar is at its very end, which the value alone does not show.
        model.scroll_to_value(bar->value(), bar->value() == bar->maximum());
    }
    viewport()->update();
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    // `target` is a function, run only when the key matches, because finding a target can change
    // the model: it may forget the column or scroll a page. The selecting variant of a key keeps
    // the anchor.
    const auto motion = [&](QKeySequence::StandardKey move, QKeySequence::StandardKey select,
                            auto target) {
        const bool moving = event->matches(move);
        const bool selecting = event->matches(select);
        if (moving || selecting) {
            move_caret(target(), selecting);
        }
        return moving || selecting;
    };
    // Sideways moves drop the column that moves up and down aim for; `rows_by` and `page` leave it
    // alone. The inner lambda copies `direction`, since the outer call has ended by the time it
    // runs.
    const auto character = [&](int direction) {
        return [=, this] {
            model.forget_column();
            return model.next_position(caret_position(), direction);
        };
    };
    const auto rows_by = [&](long long by) {
        return [=, this] { return model.vertical_target(by); };
    };
    const auto page = [&](int direction) {
        return [=, this] {
            const qsizetype target = model.page_target(direction);
            // The bars must match the scrolled model before move_caret() brings the target into
            // view.
            scrolled();
            return target;
        };
    };
    const auto edge = [&](bool end) {
        return [=, this] {
            model.forget_column();
            return model.row_edge(caret_position(), end);
        };
    };
    const auto fixed = [&](qsizetype position) {
        return [=, this] {
            model.forget_column();
            return position;
        };
    };
    // The chain stops at the first match, so one key press makes at most one move.
    const bool vertical =
        motion(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, rows_by(1)) ||
        motion(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, rows_by(-1)) ||
        motion(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, page(1)) ||
        motion(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, page(-1));
    if (vertical) {
        return;
    }
    const bool handled =
        motion(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, character(1)) ||
        motion(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, character(-1)) ||
        motion(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, edge(false)) ||
        motion(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, edge(true)) ||
        motion(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
               fixed(0)) ||
        motion(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
               fixed(text().size()));
    if (!handled) {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    model.forget_column();
    selecting_by_mouse = true;
    move_caret(position_at(event->position()), event->modifiers().testFlag(Qt::ShiftModifier));
}

// Only a drag begun by a left press selects; the anchor stays where that press put it.
void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_by_mouse) {
        return;
    }
    // Dragging past an edge scrolls a row at a time.
    const qreal y = event->position().y();
    if (y < 0 || y >= viewport()->height()) {
        // Scrolls before the position is looked up, so that the selection reaches into the row
        // just brought in. In a viewport 300 high, a `y` of 300 is already outside.
        model.scroll_rows(y < 0 ? -1 : 1);
        scrolled();
    }
    move_caret(position_at(event->position()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_by_mouse) {
        return;
    }
    selecting_by_mouse = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a separate selection clipboard, such as X11, get this copy; a plain
    // click selects nothing and leaves that clipboard alone.
    if (clipboard->supportsSelection() && selection_start() < selection_end()) {
        clipboard->setText(selected_text(), QClipboard::Selection);
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const auto [start, end] = model.word_at(position_at(event->position()));
    // Ends the drag, so that a small movement before the button is let go does not replace the
    // word's selection.
    selecting_by_mouse = false;
    set_selection(start, end);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction(tr("&Copy"), this, [this] { copy(); });
    // Shows the key beside the entry; the action lives only as long as the menu, and
    // keyPressEvent() handles the key itself.
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(selection_start() < selection_end());
    menu.addSeparator();
    QAction* all_action = menu.addAction(tr("Select All"), this, [this] { select_all(); });
    all_action->setShortcut(QKeySequence::SelectAll);
    all_action->setEnabled(!text().isEmpty());
    menu.exec(event->globalPos());
}
