/*
 * Shows a long text as rows and lets it be scrolled, selected and copied, laying out just the
 * segments it needs. make_content cuts the text and guesses a row count per segment; layout_of
 * replaces a guess with the true count when the segment is laid out, so totals and scroll values
 * shift as the view moves. Painting, hit testing and paging start at top_place, which turns the
 * stored top into a row that exists, and go down from there through for_each_visible or moved. The
 * caret and anchor are offsets into the text and outlive a new cut, while a RowPlace holds for one
 * cut and one width. last_top remembers the measured top of the last page and has to be dropped
 * when the text, size or font changes.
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
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "views/text_view_accessible.h"

namespace {

// Space left and right of the rows, as a plain-text editor leaves its document margin.
constexpr qreal margin = 4;
// A piece of a long line holds about this many rows, so that a screen needs a few pieces.
constexpr qsizetype rows_per_piece = 2;

// The floor of 1 keeps the divisions in make_content defined for a font that reports no advance.
qreal char_width(const QFont& font) {
    return std::max<qreal>(1, QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')));
}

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
    // A script missing from the map counts as shapeable, so font families are looked up for the
    // listed scripts alone.
    const auto found = needing_open_type.find(script);
    return found == needing_open_type.end() || !QFontDatabase::families(found->second).isEmpty();
}

// A character of each stretch of code points that decoded bytes reach: densely where two-byte
// sequences land, then across the rest of the first plane and the next two; none of a script
// the installed fonts cannot shape.
const QString& font_sample() {
    // Built at the first call and kept, so the set of scripts reflects the fonts installed at that
    // moment.
    static const QString sample = [] {
        QString text;
        const auto add = [&text](char32_t from, char32_t to, char32_t step) {
            for (char32_t c = from; c < to; c += step) {
                if (!QChar::isSurrogate(c) && shapeable(QChar::script(c))) {
                    text.append(QChar::fromUcs4(c));
                }
            }
        };
        // The steps give 120, 992 and 512 code points. The surrogates take 32 from the second, and
        // those of the third take two UTF-16 units each, so the sample has at most 120 + 960 +
        // 1024 = 2104 units, or 33 slices of 64 in the preload timer.
        add(0x80, 0x800, 16);
        add(0x800, 0x10000, 64);
        add(0x10000, 0x30000, 256);
        return text;
    }();
    return sample;
}

}  // namespace

TextView::TextView(Wrap wrap, QWidget* parent) : QAbstractScrollArea(parent), wrap(wrap) {
    // The static makes the factory go in once per process, however many views are created.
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
    // A bar that came and went with the text would change the viewport's width, and with it the
    // shape, and force the text to be cut again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(wrap == Wrap::none ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    // Even the empty text gets one segment here. The rest of the class indexes content.segments
    // with top.segment without checking for an empty list.
    rebuild_segments();
    update_scroll_bars();

    font_preload.setInterval(0);
    // With an interval of 0 the timer fires whenever the event loop is otherwise idle, so input is
    // handled between slices. Laying out a slice makes Qt find and load the fallback fonts for its
    // characters; the layout itself is thrown away.
    connect(&font_preload, &QTimer::timeout, this, [this] {
        // Small slices, as one new script may take tens of milliseconds.
        constexpr qsizetype slice = 64;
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

// Returns at once and leaves the work to the timer. A call during a run starts the sample over.
void TextView::preload_fonts() {
    preloaded = 0;
    font_preload.start();
}

// Cuts the text on the spot. make_content uses nothing of the view but the shape it is given, so a
// caller may also prepare the content ahead and hand it to set_content.
void TextView::set_text(QString text) {
    set_content(make_content(std::move(text), shape()));
}

// Replaces the text and decides what is shown next: the start when not following, the end when
// following and the end was in view, otherwise the row at the offset the old top had.
void TextView::set_content(Content made) {
    if (made.shape != shape()) {
        // The view changed size or font while the index was made elsewhere.
        made = make_content(std::move(made.text), shape());
    }
    // Kept for the accessibility event at the end, and left empty when nobody listens. Sharing the
    // string costs no copy of its characters.
    const QString old_text = QAccessible::isActive() ? content.text : QString();
    // A selection or a caret drawn before is gone wherever it was.
    const bool marks_shown = selection_start() < selection_end() || hasFocus();
    // at_end and top_position may lay out segments of the old text, so both have to be asked
    // before content is replaced.
    const bool to_end = follow_end && at_end();
    const qsizetype kept_top = follow_end && !to_end ? top_position() : 0;
    // Keep only the layouts the text before used: they are what the new text most likely shows.
    const bool same_shape = made.shape == content.shape;
    content = std::move(made);
    // Layouts made for another width or wrap mode have their rows broken elsewhere and can't be
    // reused.
    if (!same_shape) {
        reset_layouts();
    }
    cache.start_text();
    // The last page was measured on the old text. A goal_x of -1 means that no column is
    // remembered for vertical moves.
    last_top.reset();
    goal_x = -1;
    end_pending = false;
    if (!follow_end) {
        anchor = caret = 0;
        top = {};
        horizontalScrollBar()->setValue(0);
    } else if (to_end) {
        anchor = caret = content.text.size();
        // Finding the end lays out the last page, which a hidden view puts off until top_place is
        // next called. Until then top is segment 0, row 0, a place that exists in whatever text is
        // set, because update_scroll_bars reads it below.
        end_pending = !viewport()->isVisible();
        top = end_pending ? RowPlace{} : end_top();
    } else {
        // The new text may be shorter than the kept offset.
        anchor = caret = std::min(kept_top, content.text.size());
        top = place_of(caret);
    }
    update_scroll_bars();
    // A hidden view paints all of itself when shown, so it lays nothing out now.
    if (marks_shown || cache.nothing_drawn() || !viewport()->isVisible()) {
        viewport()->update();
    } else {
        update_changed();
    }
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old_text, content.text);
        QAccessible::updateAccessibility(&event);
    }
}

// Turning it on jumps to the end at once without moving the caret; turning it off leaves the view
// where it is. Afterwards the flag matters when a text is set and when the view is resized.
void TextView::set_follow_end(bool on) {
    follow_end = on;
    if (on) {
        scroll_to(end_top());
    }
}

// A pending end counts as the end without being settled, which spares a hidden view the layout of
// the last page.
bool TextView::at_end() {
    return end_pending || top_place() >= end_top();
}

// The offset in the whole text at which the top row starts. Unlike a RowPlace it can be turned
// back into a place after the text is cut anew, which resizeEvent relies on.
qsizetype TextView::top_position() {
    const RowPlace first = top_place();
    return content.segments[first.segment].start +
           layout_of(first.segment).lineAt(first.row).textStart();
}

void TextView::clear() {
    set_text({});
}

// Taken from the text and not from the segments, so the line ends between the selected lines are
// included as they were received.
QString TextView::selected_text() const {
    return content.text.mid(selection_start(), selection_end() - selection_start());
}

// Sets the caret without move_caret, so the view does not scroll to the end of the text.
void TextView::select_all() {
    anchor = 0;
    caret = content.text.size();
    viewport()->update();
    notify_selection_changed();
}

// With nothing selected the clipboard keeps what it holds.
void TextView::copy() const {
    if (selection_start() < selection_end()) {
        QGuiApplication::clipboard()->setText(selected_text());
    }
}

// The anchor is clamped here and the position in move_caret, which also scrolls to it, repaints
// and notifies.
void TextView::set_selection(qsizetype new_anchor, qsizetype position) {
    anchor = std::clamp<qsizetype>(new_anchor, 0, content.text.size());
    move_caret(position, true);
}

// Never less than one character, so that a viewport narrower than its margins still gives
// make_content a positive width to divide by. A viewport of 808 pixels wraps at 800.
qreal TextView::wrap_width() const {
    return std::max(char_width(font()), viewport()->width() - 2 * margin);
}

// What the cut and the row estimates depend on; comparing it with content.shape tells whether
// content still fits the view. Two fonts with an equally wide x give equal shapes, which is why
// changeEvent rebuilds without comparing.
TextView::Shape TextView::shape() const {
    return {wrap, wrap_width(), char_width(font())};
}

// Cuts the text and estimates its rows without laying anything out. With a wrap width of 800 and
// characters 8 wide a row holds 100 characters: a line of 250 is estimated at 2000 / 800, rounded
// up to 3 rows, and a line over longest_whole_line is cut into pieces of up to 200.
TextView::Content TextView::make_content(QString text, Shape shape) {
    Content made;
    made.text = std::move(text);
    made.shape = shape;
    const bool wrapping = shape.wrap == Wrap::word_or_anywhere;
    const auto row_length =
        wrapping ? std::max<qsizetype>(1, shape.wrap_width / shape.char_width) : longest_whole_line;
    // Without wrapping, the product exceeds longest_whole_line and split_segments clamps it to
    // that. A longer line then still becomes several segments, and so several rows.
    made.segments = split_segments(made.text, row_length * rows_per_piece, row_length);
    std::vector<int> counts(made.segments.size(), 1);
    for (std::size_t k = 0; k < made.segments.size(); ++k) {
        const qreal width = made.segments[k].length * shape.char_width;
        if (wrapping) {
            // An empty line has width 0 but still takes one row.
            counts[k] = std::max(1, static_cast<int>(std::ceil(width / shape.wrap_width)));
        } else {
            // An estimate from the width of an x; layout_of raises it when a segment turns out
            // wider.
            made.widest = std::max(made.widest, width + 2 * margin);
        }
    }
    made.rows.assign(std::move(counts));
    // Without wrapping every segment is one row, known without laying it out.
    made.counted.assign(made.segments.size(), !wrapping);
    return made;
}

// Cuts the same text for the current shape and font. The caret and anchor stay valid, being
// offsets, but top still names a row of the old cut; a caller that wants the same text at the top
// has to save top_position before and set top after, as resizeEvent does.
void TextView::rebuild_segments() {
    content = make_content(std::move(content.text), shape());
    last_top.reset();
    reset_layouts();
    // The new cut may have fewer segments. A row past the end of its segment is put right by
    // top_place.
    top.segment = std::min(top.segment, content.segments.size() - 1);
}

// Takes the width from content.shape, so content has to be in its new shape before this is called.
void TextView::reset_layouts() {
    cache.reset(font(),
                wrap == Wrap::none ? QTextOption::NoWrap
                                   : QTextOption::WrapAtWordBoundaryOrAnywhere,
                content.shape.wrap_width);
}

// Returns the segment's layout, making it if the cache holds none, and records its true row count
// and width. Code that reads content.rows.count for exact work has to call this for the segment
// first, or it may get an estimate.
const QTextLayout& TextView::layout_of(std::size_t segment) {
    if (const QTextLayout* held = cache.find(segment)) {
        return *held;
    }
    const TextSegment& piece = content.segments[segment];
    const QTextLayout& layout = *cache.layout(segment, content.text.mid(piece.start, piece.length));
    // A segment counts as at least one row, so that RowCounts::find and moved have a row to land
    // on in it.
    const int count = std::max(1, layout.lineCount());
    // Skipping a count that is already known and unchanged saves the update of the tree.
    if (!content.counted[segment] || content.rows.count(segment) != count) {
        content.rows.set(segment, count);
        content.counted[segment] = true;
    }
    if (wrap == Wrap::none) {
        content.widest = std::max(content.widest, layout.maximumWidth() + 2 * margin);
    }
    return layout;
}

// The last segment that starts at or before the position. In "ab\ncd" the segments start at 0 and
// 3, so position 2, the end of the first line, is in segment 0 and position 3 in segment 1. A
// position where a long line was cut belongs to the later piece.
std::size_t TextView::segment_of(qsizetype position) const {
    const auto after =
        std::upper_bound(content.segments.begin(), content.segments.end(), position,
                         [](qsizetype p, const TextSegment& segment) { return p < segment.start; });
    return after == content.segments.begin()
               ? 0
               : static_cast<std::size_t>(after - content.segments.begin() - 1);
}

// A position inside a line end, as between CR and LF, is clamped to the end of the line before it.
TextView::RowPlace TextView::place_of(qsizetype position) {
    const std::size_t segment = segment_of(position);
    const QTextLayout& layout = layout_of(segment);
    const qsizetype offset = std::clamp<qsizetype>(position - content.segments[segment].start, 0,
                                                   content.segments[segment].length);
    const QTextLine line = layout.lineForTextPosition(static_cast<int>(offset));
    return {segment, line.isValid() ? line.lineNumber() : 0};
}

// Walks `by` rows down, or up when negative, and stops at the first or last row of the text; a
// result equal to `place` tells callers there is nowhere to go. The segment of `place` must
// already be laid out. From row 1 of a 3-row segment, 4 rows down uses up 2 to enter the next
// segment at row 0, then goes on to its row 2. Segments passed on the way are laid out, so this
// suits short distances; scrollContentsBy uses RowCounts::find for long ones.
TextView::RowPlace TextView::moved(RowPlace place, long long by) {
    while (by > 0) {
        const int left = content.rows.count(place.segment) - 1 - place.row;
        if (by <= left) {
            place.row += static_cast<int>(by);
            break;
        }
        if (place.segment + 1 == content.segments.size()) {
            place.row = content.rows.count(place.segment) - 1;
            break;
        }
        by -= left + 1;
        ++place.segment;
        place.row = 0;
        // The next turn reads this segment's count, which has to be the true one by then.
        layout_of(place.segment);
    }
    while (by < 0) {
        if (-by <= place.row) {
            place.row += static_cast<int>(by);
            break;
        }
        if (place.segment == 0) {
            place.row = 0;
            break;
        }
        by += place.row + 1;
        --place.segment;
        // The last row is taken from the count, so the layout has to come first.
        layout_of(place.segment);
        place.row = content.rows.count(place.segment) - 1;
    }
    return place;
}

// The top row as it really is: settles a pending end, moves a row that its segment does not have
// into the segments after it, and stores the result in top. Code that needs the row on screen
// should use this and not top itself.
TextView::RowPlace TextView::top_place() {
    if (end_pending) {
        end_pending = false;
        top = end_top();
    }
    // The top may come from an estimate: the rows of a segment are only known once laid out.
    layout_of(top.segment);
    // If a segment estimated at 10 rows turns out to have 4, a top at its row 7 becomes row 3 of
    // the next segment.
    while (top.row >= content.rows.count(top.segment) &&
           top.segment + 1 < content.segments.size()) {
        top.row -= content.rows.count(top.segment);
        ++top.segment;
        layout_of(top.segment);
    }
    // Takes effect in the last segment, where the loop has no further segment to go to.
    top.row = std::min(top.row, content.rows.count(top.segment) - 1);
    // Near the end, what the last page holds is measured: the top goes no lower than the top
    // that shows the end. Elsewhere a refill lays out nothing of the end.
    if (last_top || value_of(top) + 2 * rows_in_view() >= content.rows.total()) {
        top = std::min(top, end_top());
    }
    return top;
}

// A guess from the plain row height, good enough for estimates and cheap. rows_shown_from measures
// the real rows.
int TextView::rows_in_view() const {
    return std::max(1, static_cast<int>(viewport()->height() / cache.plain_row_height()));
}

qreal TextView::row_height(RowPlace place) {
    return layout_of(place.segment).lineAt(place.row).height();
}

// The row's number in the whole text, which the scroll bar uses as its value. It changes when a
// segment above is laid out and its estimate was off, although the place stays the same.
long long TextView::value_of(RowPlace place) const {
    return content.rows.rows_before(place.segment) + place.row;
}

// Counts the rows that fit whole in the viewport by their real heights. With a height of 100 and
// rows of 30 the fourth row would end at 120, so the answer is 3. When the text ends first, its
// last row is counted too; the result is at least 1, so a page move advances even if a single row
// is taller than the view.
int TextView::rows_shown_from(RowPlace first) {
    const qreal height = viewport()->height();
    int rows = 0;
    qreal bottom = 0;
    for (RowPlace place = first;; ++rows) {
        bottom += row_height(place);
        const RowPlace next = moved(place, 1);
        if (bottom > height || next == place) {
            rows += bottom <= height ? 1 : 0;
            break;
        }
        place = next;
    }
    return std::max(1, rows);
}

// The highest top that still shows `last` whole, found by adding up heights going upwards. With a
// height of 100 and rows of 30 it is two rows above `last`. A row taller than the view becomes the
// top itself.
TextView::RowPlace TextView::top_above(RowPlace last) {
    const qreal height = viewport()->height();
    qreal used = row_height(last);
    for (RowPlace place = last;;) {
        const RowPlace up = moved(place, -1);
        if (up == place) {
            return place;
        }
        used += row_height(up);
        if (used > height) {
            return place;
        }
        place = up;
    }
}

// Measured on first need and then remembered, as it lays out the whole last page.
TextView::RowPlace TextView::end_top() {
    if (!last_top) {
        const std::size_t last = content.segments.size() - 1;
        layout_of(last);
        last_top = top_above({last, content.rows.count(last) - 1});
    }
    return *last_top;
}

// Calls `visit` with each segment that reaches into the view, its layout and where its first row
// is drawn. Whole segments are visited, so visitors that care about single rows have to skip those
// above the top themselves, and there is no way to stop early.
template <typename Visit>
void TextView::for_each_visible(Visit visit) {
    const RowPlace first = top_place();
    const qreal x = margin - (wrap == Wrap::none ? horizontalScrollBar()->value() : 0);
    // Raises the first segment so that its top row is at 0: with rows 20 high and row 2 at the
    // top, the segment begins at -40.
    qreal y = -layout_of(first.segment).lineAt(first.row).y();
    for (std::size_t segment = first.segment;
         segment < content.segments.size() && y < viewport()->height(); ++segment) {
        const QTextLayout& layout = layout_of(segment);
        visit(segment, layout, QPointF(x, y));
        y += layout_height(layout);
    }
}

std::vector<LayoutCache::Drawn> TextView::visible_layouts() {
    std::vector<LayoutCache::Drawn> visible;
    for_each_visible([&](std::size_t segment, const QTextLayout&, QPointF origin) {
        visible.push_back(cache.drawn_at(segment, origin));
    });
    return visible;
}

// Repaints just the bands where the layouts now visible differ from those the last paintEvent
// recorded with set_drawn. This can't see a changed selection or caret, so set_content repaints
// everything when one was shown.
void TextView::update_changed() {
    // A row more above and below: marks stacked on a glyph may reach into the rows beside it.
    const qreal reach = QFontMetricsF(font()).height();
    QRegion changed;
    for (const auto& [top_y, height] : cache.changed_bands(visible_layouts(), reach)) {
        changed += QRectF(0, top_y, viewport()->width(), height).toAlignedRect();
    }
    viewport()->update(changed);
}

// The pending end has to be cancelled first, or top_place would replace `place` with the end.
// top_place then corrects the top before the bars take their values from it.
void TextView::scroll_to(RowPlace place) {
    end_pending = false;
    top = place;
    top_place();
    update_scroll_bars();
    viewport()->update();
}

// Scrolls no more than needed: a row above the view becomes its top, a row below becomes the last
// one shown whole.
void TextView::ensure_visible(qsizetype position) {
    const RowPlace place = place_of(position);
    const RowPlace first = top_place();
    if (place < first) {
        scroll_to(place);
    } else if (moved(first, rows_shown_from(first) - 1) < place) {
        scroll_to(top_above(place));
    }
    if (wrap == Wrap::none) {
        const QTextLine line = layout_of(place.segment).lineAt(place.row);
        const qreal x =
            line.cursorToX(static_cast<int>(position - content.segments[place.segment].start));
        QScrollBar* bar = horizontalScrollBar();
        // Leaving out both margins keeps the caret from ending up in the right margin.
        const int visible = viewport()->width() - static_cast<int>(2 * margin);
        if (x < bar->value()) {
            bar->setValue(static_cast<int>(x));
        } else if (x > bar->value() + visible) {
            bar->setValue(static_cast<int>(x) - visible);
        }
    }
}

// Moves the caret and, unless `keep_anchor` is set, drops the selection. It leaves goal_x alone,
// so callers making a move that isn't vertical reset it themselves.
void TextView::move_caret(qsizetype position, bool keep_anchor) {
    caret = std::clamp<qsizetype>(position, 0, content.text.size());
    if (!keep_anchor) {
        anchor = caret;
    }
    ensure_visible(caret);
    viewport()->update();
    notify_selection_changed();
}

qsizetype TextView::next_position(qsizetype position, int direction) {
    const std::size_t segment = segment_of(position);
    const TextSegment& piece = content.segments[segment];
    const qsizetype offset = position - piece.start;
    // From the end of a line, or from inside its line end, the step goes to the next line's start:
    // in "ab\r\ncd" from 2 to 4.
    if (direction > 0 && offset >= piece.length) {
        return segment + 1 < content.segments.size() ? content.segments[segment + 1].start
                                                     : content.text.size();
    }
    if (direction < 0 && offset <= 0) {
        // To the end of the segment before, over the line end between them.
        return segment == 0
                   ? 0
                   : content.segments[segment - 1].start + content.segments[segment - 1].length;
    }
    // Within a segment the layout knows where a cursor may stand, so a character made of several
    // units is crossed in one step.
    const QTextLayout& layout = layout_of(segment);
    const int within = static_cast<int>(std::min(offset, piece.length));
    return piece.start + (direction > 0 ? layout.nextCursorPosition(within)
                                        : layout.previousCursorPosition(within));
}

// The start or end of the row the position is on, not of the whole line. If a wrapped row holds
// characters 0 to 99, position 100 already belongs to the next row, so the end is given as 99.
qsizetype TextView::row_edge(qsizetype position, bool end) {
    const RowPlace place = place_of(position);
    const QTextLayout& layout = layout_of(place.segment);
    const QTextLine line = layout.lineAt(place.row);
    const qsizetype start = content.segments[place.segment].start;
    if (!end) {
        return start + line.textStart();
    }
    const int row_end = line.textStart() + line.textLength();
    // The end of a wrapped row is where the next row starts: stay on this row.
    const bool last = place.row + 1 == layout.lineCount();
    return start + (last ? row_end : layout.previousCursorPosition(row_end));
}

// Where the caret lands `by` rows away; moving it is left to the caller. The horizontal place is
// remembered in goal_x at the first vertical move and kept for the next ones, so the caret returns
// to its column after passing a short row.
qsizetype TextView::vertical_target(long long by) {
    const RowPlace place = place_of(caret);
    const qsizetype start = content.segments[place.segment].start;
    if (goal_x < 0) {
        goal_x =
            layout_of(place.segment).lineAt(place.row).cursorToX(static_cast<int>(caret - start));
    }
    const RowPlace target = moved(place, by);
    return content.segments[target.segment].start +
           layout_of(target.segment).lineAt(target.row).xToCursor(goal_x);
}

// Brings the bars in line with top and the row counts known so far. The flag makes
// scrollContentsBy ignore the changes made here; otherwise the bar's value, found through
// estimates, would overwrite top.
void TextView::update_scroll_bars() {
    updating_bars = true;
    QScrollBar* vertical = verticalScrollBar();
    const long long total = content.rows.total();
    // Until the view came near the end, its last page is taken as rows of the font's height.
    const long long last =
        last_top ? value_of(*last_top) : std::max(0LL, total - rows_in_view());
    // With 1000 rows, 40 in view and the end not yet measured, the range is 0 to 960 and the page
    // step 40. Qt's bars hold an int, hence the limits.
    vertical->setRange(0, static_cast<int>(std::min<long long>(last, INT_MAX)));
    vertical->setPageStep(static_cast<int>(std::min<long long>(total - last, INT_MAX)));
    vertical->setSingleStep(1);
    // Set after the range, because a scroll bar clamps its value to the range it has.
    vertical->setValue(static_cast<int>(std::min<long long>(value_of(top), INT_MAX)));
    if (wrap == Wrap::none) {
        QScrollBar* horizontal = horizontalScrollBar();
        horizontal->setRange(
            0, std::max(0, static_cast<int>(std::ceil(content.widest)) - viewport()->width()));
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(static_cast<int>(char_width(font())));
    }
    updating_bars = false;
}

// Reports the caret and the selection as separate events, and builds neither when accessibility is
// inactive.
void TextView::notify_selection_changed() {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleTextCursorEvent moved_event(this, static_cast<int>(caret));
    QAccessible::updateAccessibility(&moved_event);
    QAccessibleTextSelectionEvent selection_event(this, static_cast<int>(selection_start()),
                                                  static_cast<int>(selection_end()));
    QAccessible::updateAccessibility(&selection_event);
}

// The offsets at which the rows shown whole start. Rows of the first segment above the top are
// skipped, and `wanted` leaves out a row cut off at the bottom.
std::vector<qsizetype> TextView::visible_row_starts() {
    std::vector<qsizetype> starts;
    const RowPlace first = top_place();
    const int wanted = rows_shown_from(first);
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF) {
        for (int row = segment == first.segment ? first.row : 0;
             row < layout.lineCount() && int(starts.size()) < wanted; ++row) {
            starts.push_back(content.segments[segment].start + layout.lineAt(row).textStart());
        }
    });
    return starts;
}

qsizetype TextView::position_at(QPointF point) {
    // A point above or below the view is taken as one on its edge, so a drag outside still finds a
    // row. Rows of the first segment above the top end at or before 0 and are passed over by the
    // comparison below.
    const qreal y = std::clamp<qreal>(point.y(), 0, viewport()->height() - 1);
    // The answer when the point is below the last row of the text.
    qsizetype found = content.text.size();
    bool done = false;
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF origin) {
        if (done) {
            return;
        }
        for (int row = 0; row < layout.lineCount(); ++row) {
            const QTextLine line = layout.lineAt(row);
            if (y < origin.y() + line.y() + line.height()) {
                found = content.segments[segment].start + line.xToCursor(point.x() - origin.x());
                done = true;
                return;
            }
        }
    });
    return found;
}

// A null rectangle when the position's segment is not in view. The caret's rectangle is clipped to
// the viewport, so it is empty when its row is scrolled out while other rows of the segment show.
QRect TextView::position_rect(qsizetype position) {
    const std::size_t wanted = segment_of(position);
    QRect rect;
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF origin) {
        if (segment != wanted) {
            return;
        }
        const int offset = static_cast<int>(std::clamp<qsizetype>(
            position - content.segments[segment].start, 0, content.segments[segment].length));
        const QTextLine line = layout.lineForTextPosition(offset);
        rect = QRectF(origin.x() + line.cursorToX(offset), origin.y() + line.y(), 1, line.height())
                   .toAlignedRect()
                   .intersected(viewport()->rect());
    });
    return rect;
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const qsizetype selected_from = selection_start();
    const qsizetype selected_to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    const std::size_t caret_segment = segment_of(caret);
    std::vector<LayoutCache::Drawn> drawn;
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF origin) {
        drawn.push_back(cache.drawn_at(segment, origin));
        const TextSegment& piece = content.segments[segment];
        QList<QTextLayout::FormatRange> selections;
        // Cuts the selection to this segment and makes it relative to it: a selection from 250 to
        // 350 marks characters 0 to 50 of a segment that starts at 300.
        const qsizetype from = std::max(selected_from, piece.start);
        const qsizetype to = std::min(selected_to, piece.start + piece.length);
        if (from < to) {
            selections.append(
                {static_cast<int>(from - piece.start), static_cast<int>(to - from), selected});
        }
        layout.draw(&painter, origin, selections, event->rect());
        // The caret may be inside a line end, past the segment's last character, so its offset is
        // limited when drawn.
        if (hasFocus() && segment == caret_segment) {
            layout.drawCursor(&painter, origin,
                              static_cast<int>(std::min(caret - piece.start, piece.length)));
        }
    });
    // Records every visited segment, even outside the area repainted; update_changed compares the
    // next text with this.
    cache.set_drawn(std::move(drawn));
    // Layout may have replaced estimated row counts with true ones.
    update_scroll_bars();
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The end as measured for the size before.
    const bool was_at_end = follow_end && (end_pending || (last_top && top >= *last_top));
    // The last page depends on the height as well as the width, so it is forgotten even if the
    // shape stays.
    last_top.reset();
    if (shape() != content.shape) {
        // Keep the row at the top in view: its segment and row change with the width.
        const qsizetype kept_top = top_position();
        rebuild_segments();
        top = place_of(kept_top);
    }
    // The new end is measured when top_place is next asked, not here.
    end_pending = was_at_end;
    update_scroll_bars();
}

// Rebuilds for any font change, since layouts made with the old font are useless even if an x is
// as wide as before.
void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rebuild_segments();
        update_scroll_bars();
        viewport()->update();
    }
}

// The base class is not called and no pixels are moved; the view is repainted from the new top. A
// horizontal move needs just the repaint, as for_each_visible reads that bar's value.
void TextView::scrollContentsBy(int, int dy) {
    if (updating_bars) {
        return;
    }
    if (dy != 0) {
        end_pending = false;
        const QScrollBar* bar = verticalScrollBar();
        // Finds the place through the row counts without laying out anything, so a jump across a
        // long text is cheap. Where the counts are estimates, top_place corrects the row later.
        const RowCounts::Place place = content.rows.find(bar->value());
        // The bar's end is the end of the text, though its range may have been an estimate.
        top = bar->value() == bar->maximum() ? end_top() : RowPlace{place.segment, place.row};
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
    // Handles one kind of move with its selecting variant and tells whether the key was one of
    // them. `target` is called on a match alone, because the targets below have effects of their
    // own: they reset goal_x or scroll.
    const auto motion = [&](QKeySequence::StandardKey move, QKeySequence::StandardKey select,
                            auto target) {
        const bool moving = event->matches(move);
        const bool selecting = event->matches(select);
        if (moving || selecting) {
            move_caret(target(), selecting);
        }
        return moving || selecting;
    };
    const auto character = [&](int direction) {
        return [=, this] {
            goal_x = -1;
            return next_position(caret, direction);
        };
    };
    const auto rows_by = [&](long long by) { return [=, this] { return vertical_target(by); }; };
    const auto page = [&](int direction) {
        return [=, this] {
            // Down by the rows shown whole, or up by those that fit above the top; the caret
            // moves as far.
            const RowPlace first = top_place();
            // Going up, the row above the top becomes the last one shown. With 3 rows fitting and
            // row 10 at the top, row 9 goes to the bottom, the new top is row 7 and `by` is -3.
            long long by = direction > 0 ? rows_shown_from(first)
                                         : value_of(top_above(moved(first, -1))) - value_of(first);
            if (by == 0) {
                by = -rows_shown_from(first);  // at the start: the caret still moves a page up
            }
            const qsizetype target = vertical_target(by);
            // The view moves by the page first; move_caret then scrolls further only if the target
            // is still out of view.
            scroll_to(moved(first, by));
            return target;
        };
    };
    const auto edge = [&](bool end) {
        return [=, this] {
            goal_x = -1;
            return row_edge(caret, end);
        };
    };
    const auto fixed = [&](qsizetype position) {
        return [=, this] {
            goal_x = -1;
            return position;
        };
    };
    const qreal kept_goal_x = goal_x;
    const bool vertical =
        motion(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, rows_by(1)) ||
        motion(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, rows_by(-1)) ||
        motion(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, page(1)) ||
        motion(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, page(-1));
    if (vertical) {
        return;
    }
    goal_x = kept_goal_x;
    const bool handled =
        motion(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, character(1)) ||
        motion(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, character(-1)) ||
        motion(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, edge(false)) ||
        motion(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, edge(true)) ||
        motion(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
               fixed(0)) ||
        motion(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
               fixed(content.text.size()));
    // Keys that no move took go to the base class, so that they are not swallowed here.
    if (!handled) {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    goal_x = -1;
    selecting_by_mouse = true;
    // With Shift the anchor stays and the selection is extended to the click; otherwise both ends
    // go there.
    move_caret(position_at(event->position()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_by_mouse) {
        return;
    }
    // Dragging past an edge scrolls a row at a time.
    const qreal y = event->position().y();
    if (y < 0 || y >= viewport()->height()) {
        // One row per move event. It has to come before position_at, which then finds the row that
        // has just come in at the edge.
        scroll_to(moved(top_place(), y < 0 ? -1 : 1));
    }
    move_caret(position_at(event->position()), true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_by_mouse) {
        return;
    }
    selecting_by_mouse = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Platforms with a separate selection clipboard, such as X11, get the selected text there when
    // the drag ends; the ordinary clipboard is left to copy.
    if (clipboard->supportsSelection() && selection_start() < selection_end()) {
        clipboard->setText(selected_text(), QClipboard::Selection);
    }
}

// Selects the word under the pointer: in "foo bar" a position of 5 gives 4 to 7. Boundaries are
// sought within the segment, so the selection does not cross a cut in a long line.
void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qsizetype position = position_at(event->position());
    const TextSegment& piece = content.segments[segment_of(position)];
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, content.text.constData() + piece.start,
                              piece.length);
    const qsizetype offset = std::clamp<qsizetype>(position - piece.start, 0, piece.length);
    words.setPosition(offset);
    const qsizetype end = words.toNextBoundary();
    // toNextBoundary moved the finder, so it is put back before looking for the start. A position
    // already on a boundary is itself the start.
    words.setPosition(offset);
    const qsizetype start = words.isAtBoundary() ? offset : words.toPreviousBoundary();
    // Ends the drag, so that moving the mouse before the button is released does not change the
    // word selection.
    selecting_by_mouse = false;
    set_selection(piece.start + std::max<qsizetype>(start, 0),
                  end < 0 ? piece.start + piece.length : piece.start + end);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction(tr("&Copy"), this, [this] { copy(); });
    // Shows the key beside the entry. The menu lives just while it is open; at other times
    // keyPressEvent handles the shortcuts.
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(selection_start() < selection_end());
    menu.addSeparator();
    QAction* all_action = menu.addAction(tr("Select All"), this, [this] { select_all(); });
    all_action->setShortcut(QKeySequence::SelectAll);
    all_action->setEnabled(!content.text.isEmpty());
    menu.exec(event->globalPos());
}
