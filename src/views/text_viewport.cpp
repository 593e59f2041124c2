/*
 * Splits a text into segments, each with a count of rows, and works out from them which rows are
 * in view, where the caret goes and what the scroll bars show. Wrapped counts start as estimates;
 * layout_of() puts the measured count in place when a segment is laid out. A RowPlace is a segment
 * and a row within it, so it holds while other segments' counts change, whereas a scroll bar value
 * is a sum of counts and can shift. The stored top may rest on an estimate until top_place()
 * settles it. A new text, font or size drops last_top, the measured end.
 */
#include "views/text_viewport.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {

// A piece of a long line holds about this many rows, so that a screen needs a few pieces.
constexpr qsizetype rows_per_piece = 2;

// At least 1 pixel, because make_content() divides by this width to find how many characters fit
// in a row.
qreal char_width_of(const QFont& font) {
    return std::max<qreal>(1, QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')));
}

}  // namespace

// The size callback is already called in here, through shape(), so it must work before the
// constructor returns. Indexing the still empty text gives `top` a segment to refer to and the
// cache its font and wrap width.
TextViewport::TextViewport(Wrap wrap, const QFont& font, std::function<QSize()> viewport_size)
    : wrapping(wrap), view_font(font), viewport_size(std::move(viewport_size)) {
    rebuild_segments();
}

void TextViewport::set_font(const QFont& font) {
    view_font = font;
    rebuild_segments();
}

qreal TextViewport::char_width() const {
    return char_width_of(view_font);
}

// The margin is taken off both sides, but one character always fits: with 8-pixel characters a
// viewport of 100 gives 92, and one of 10 gives 8 rather than 2.
qreal TextViewport::wrap_width() const {
    return std::max(char_width(), size().width() - 2 * margin);
}

TextViewport::Shape TextViewport::shape() const {
    return {wrapping, wrap_width(), char_width()};
}

TextViewport::Content TextViewport::make_content(QString text, Shape shape) {
    Content made;
    made.text = std::move(text);
    made.shape = shape;
    made.beyond_ascii = std::any_of(made.text.cbegin(), made.text.cend(),
                                    [](QChar c) { return c.unicode() >= 0x80; });
    const bool wrapping = shape.wrap == Wrap::word_or_anywhere;
    // With a wrap width of 800 and characters of 8 pixels, a row takes 100 characters, so
    // split_segments() is given 200 and 100.
    const auto row_length =
        wrapping ? std::max<qsizetype>(1, shape.wrap_width / shape.char_width) : longest_whole_line;
    made.segments = split_segments(made.text, row_length * rows_per_piece, row_length);
    std::vector<int> counts(made.segments.size(), 1);
    for (std::size_t k = 0; k < made.segments.size(); ++k) {
        // An estimate from the character count alone: 150 characters of 8 pixels are 1200 pixels,
        // which at a wrap width of 800 is 1.5 and so 2 rows. An empty line comes to 0 and is
        // raised to 1.
        const qreal width = made.segments[k].length * shape.char_width;
        if (wrapping) {
            counts[k] = std::max(1, static_cast<int>(std::ceil(width / shape.wrap_width)));
        } else {
            made.widest = std::max(made.widest, width + 2 * margin);
        }
    }
    made.rows.assign(std::move(counts));
    // Without wrapping every segment is one row, known without laying it out.
    made.counted.assign(made.segments.size(), !wrapping);
    return made;
}

void TextViewport::set_content(Content made, bool shown) {
    if (made.shape != shape()) {
        // The view changed size or font while the index was made elsewhere.
        made = make_content(std::move(made.text), shape());
    }
    // Both answers are about the text being replaced, so they must be taken before `content` is
    // overwritten.
    const bool to_end = follow_end && at_end();
    const qsizetype kept_top = follow_end && !to_end ? top_position() : 0;
    // Keep only the layouts the text before used: they are what the new text most likely shows.
    const bool same_shape = made.shape == content.shape;
    content = std::move(made);
    if (!same_shape) {
        reset_layouts();
    }
    cache.start_text();
    last_top.reset();
    goal_x = -1;
    end_pending = false;
    if (!follow_end) {
        anchor = caret = 0;
        top = {};
    } else if (to_end) {
        anchor = caret = content.text.size();
        // A view not shown only notes that it belongs at the end. The first row stands in as its
        // top until top_place() finds the flag and measures the end.
        end_pending = !shown;
        top = end_pending ? RowPlace{} : end_top();
    } else {
        // The kept offset is cut to the new text, which may be shorter; the row that holds it
        // becomes the top.
        anchor = caret = std::min(kept_top, content.text.size());
        top = place_of(caret);
    }
}

void TextViewport::set_follow_end(bool on) {
    follow_end = on;
    if (on) {
        scroll_to(end_top());
    }
}

bool TextViewport::at_end() {
    // A pending end answers before anything is laid out, so a hidden view can be refilled
    // repeatedly without its end being measured.
    return end_pending || top_place() >= end_top();
}

void TextViewport::resized() {
    // The end as measured for the size before.
    const bool was_at_end = follow_end && (end_pending || (last_top && top >= *last_top));
    last_top.reset();
    // The shape holds the wrap width even without wrapping, so a new width usually means a new
    // index. A change of height alone keeps the index, and only the end has to be measured again.
    if (shape() != content.shape) {
        // Keep the row at the top in view: its segment and row change with the width.
        const qsizetype kept_top = top_position();
        rebuild_segments();
        top = place_of(kept_top);
    }
    // Set last, because top_position() goes through top_place(), which clears the flag.
    end_pending = was_at_end;
}

qsizetype TextViewport::top_position() {
    const RowPlace first = top_place();
    return content.segments[first.segment].start +
           layout_of(first.segment).lineAt(first.row).textStart();
}

QString TextViewport::selected_text() const {
    return content.text.mid(selection_start(), selection_end() - selection_start());
}

void TextViewport::select_all() {
    anchor = 0;
    caret = content.text.size();
}

void TextViewport::set_selection(qsizetype new_anchor, qsizetype position) {
    anchor = std::clamp<qsizetype>(new_anchor, 0, content.text.size());
    move_caret(position, true);
}

void TextViewport::move_caret(qsizetype position, bool keep_anchor) {
    caret = std::clamp<qsizetype>(position, 0, content.text.size());
    if (!keep_anchor) {
        anchor = caret;
    }
}

// The text is moved out and back, so offsets such as the caret and the anchor stay valid. Of the
// top only the segment is brought into range; its row is left for top_place(). There must be at
// least one segment, even for an empty text, or size() - 1 would wrap round.
void TextViewport::rebuild_segments() {
    content = make_content(std::move(content.text), shape());
    last_top.reset();
    reset_layouts();
    top.segment = std::min(top.segment, content.segments.size() - 1);
}

void TextViewport::reset_layouts() {
    cache.reset(
        view_font,
        wrapping == Wrap::none ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere,
        content.shape.wrap_width);
}

// Laying out a segment also corrects the row total and, without wrapping, the widest row. Code
// that needs a segment's real count calls this before it reads content.rows, and a value_of()
// taken earlier may no longer match afterwards.
const QTextLayout& TextViewport::layout_of(std::size_t segment) {
    if (const QTextLayout* held = cache.find(segment)) {
        return *held;
    }
    const TextSegment& piece = content.segments[segment];
    const QTextLayout& layout = *cache.layout(segment, content.text.mid(piece.start, piece.length));
    const int count = std::max(1, layout.lineCount());
    if (!content.counted[segment] || content.rows.count(segment) != count) {
        content.rows.set(segment, count);
        content.counted[segment] = true;
    }
    if (wrapping == Wrap::none) {
        content.widest = std::max(content.widest, layout.maximumWidth() + 2 * margin);
    }
    return layout;
}

// Finds the last segment that starts at or before `position`. With starts at 0, 10 and 25,
// position 9 gives segment 0 and position 10 gives segment 1. A position inside a line end belongs
// to the segment before it.
std::size_t TextViewport::segment_of(qsizetype position) const {
    const auto after =
        std::upper_bound(content.segments.begin(), content.segments.end(), position,
                         [](qsizetype p, const TextSegment& segment) { return p < segment.start; });
    return after == content.segments.begin()
               ? 0
               : static_cast<std::size_t>(after - content.segments.begin() - 1);
}

TextViewport::RowPlace TextViewport::place_of(qsizetype position) {
    const std::size_t segment = segment_of(position);
    const QTextLayout& layout = layout_of(segment);
    // A position inside a line end lies past the segment's text and is taken as the end of its
    // last row.
    const qsizetype offset = std::clamp<qsizetype>(position - content.segments[segment].start, 0,
                                                   content.segments[segment].length);
    const QTextLine line = layout.lineForTextPosition(static_cast<int>(offset));
    return {segment, line.isValid() ? line.lineNumber() : 0};
}

// Walks segment by segment, laying out each one it enters so that its count is real; the segment
// of `place` should be laid out already. Down 5 from row 0 of a 3-row segment uses up 3 and leaves
// 2, which is row 2 of the next if that has 3 rows. Up 4 from row 1 uses up 2 and leaves 2, which
// is row 0 of a 3-row segment before.
TextViewport::RowPlace TextViewport::moved(RowPlace place, long long by) {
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
        layout_of(place.segment);
        place.row = content.rows.count(place.segment) - 1;
    }
    return place;
}

// Settles the stored top: carries out a pending move to the end, replaces estimated rows by
// measured ones and keeps the top from going below the end.
TextViewport::RowPlace TextViewport::top_place() {
    if (end_pending) {
        end_pending = false;
        top = end_top();
    }
    // The top may come from an estimate: the rows of a segment are only known once laid out.
    layout_of(top.segment);
    // A row past the measured count carries over into the segments below: row 5 of a segment that
    // turns out to have 3 rows becomes row 2 of the next.
    while (top.row >= content.rows.count(top.segment) &&
           top.segment + 1 < content.segments.size()) {
        top.row -= content.rows.count(top.segment);
        ++top.segment;
        layout_of(top.segment);
    }
    top.row = std::min(top.row, content.rows.count(top.segment) - 1);
    // Near the end, what the last page holds is measured: the top goes no lower than the top
    // that shows the end. Elsewhere a refill lays out nothing of the end.
    if (last_top || value_of(top) + 2 * rows_in_view() >= content.rows.total()) {
        top = std::min(top, end_top());
    }
    return top;
}

int TextViewport::rows_in_view() const {
    return std::max(1, static_cast<int>(size().height() / cache.plain_row_height()));
}

qreal TextViewport::row_height(RowPlace place) {
    return layout_of(place.segment).lineAt(place.row).height();
}

long long TextViewport::value_of(RowPlace place) const {
    return content.rows.rows_before(place.segment) + place.row;
}

// In a height of 100 with rows of 30, the fourth row ends at 120 and is left out, giving 3. If the
// text ends first, moved() returns the same place and that last row is counted too.
int TextViewport::rows_shown_from(RowPlace first) {
    const qreal height = size().height();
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

// Adds up heights going upwards: in a height of 100 with rows of 30, the result is two rows above
// `last`. A `last` taller than the view is returned itself.
TextViewport::RowPlace TextViewport::top_above(RowPlace last) {
    const qreal height = size().height();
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

// Measured once and then kept. The last segment is laid out first, since its estimated count could
// name a row that does not exist.
TextViewport::RowPlace TextViewport::end_top() {
    if (!last_top) {
        const std::size_t last = content.segments.size() - 1;
        layout_of(last);
        last_top = top_above({last, content.rows.count(last) - 1});
    }
    return *last_top;
}

std::vector<std::pair<qreal, qreal>> TextViewport::changed_bands() {
    std::vector<LayoutCache::Drawn> visible;
    for_each_visible([&](std::size_t segment, const QTextLayout&, QPointF origin) {
        visible.push_back(cache.drawn_at(segment, origin));
    });
    return cache.changed_bands(visible, QFontMetricsF(view_font).height());
}

// An explicit scroll overrides a pending move to the end. The closing top_place() brings `top`
// into range at once.
void TextViewport::scroll_to(RowPlace place) {
    end_pending = false;
    top = place;
    top_place();
}

void TextViewport::scroll_rows(long long rows) {
    scroll_to(moved(top_place(), rows));
}

void TextViewport::scroll_to_value(long long value, bool at_maximum) {
    end_pending = false;
    // The value is looked up in counts that may be estimates, so the row found is checked only at
    // the next top_place().
    const RowCounts::Place place = content.rows.find(value);
    top = at_maximum ? end_top() : RowPlace{place.segment, place.row};
}

// Moves the view no further than needed: a row above becomes the top row, and a row below the last
// one shown whole becomes the bottom row.
bool TextViewport::scroll_into_view(qsizetype position) {
    const RowPlace place = place_of(position);
    const RowPlace first = top_place();
    if (place < first) {
        scroll_to(place);
        return true;
    }
    if (moved(first, rows_shown_from(first) - 1) < place) {
        scroll_to(top_above(place));
        return true;
    }
    return false;
}

std::optional<int> TextViewport::x_to_show(qsizetype position) {
    if (wrapping != Wrap::none) {
        return std::nullopt;
    }
    const RowPlace place = place_of(position);
    const QTextLine line = layout_of(place.segment).lineAt(place.row);
    const qreal x =
        line.cursorToX(static_cast<int>(position - content.segments[place.segment].start));
    // In a viewport 200 wide, 192 pixels are left between the margins, so an x of 300 with no
    // offset asks for a scroll value of 108.
    const int visible = size().width() - static_cast<int>(2 * margin);
    if (x < x_offset) {
        return static_cast<int>(x);
    }
    if (x > x_offset + visible) {
        return static_cast<int>(x) - visible;
    }
    return std::nullopt;
}

qsizetype TextViewport::next_position(qsizetype position, int direction) {
    const std::size_t segment = segment_of(position);
    const TextSegment& piece = content.segments[segment];
    const qsizetype offset = position - piece.start;
    // At the end of a line the step goes to the start of the next segment, so a line end is one
    // step whatever its length.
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
    const QTextLayout& layout = layout_of(segment);
    const int within = static_cast<int>(std::min(offset, piece.length));
    return piece.start + (direction > 0 ? layout.nextCursorPosition(within)
                                        : layout.previousCursorPosition(within));
}

qsizetype TextViewport::row_edge(qsizetype position, bool end) {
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

// The first vertical move records the caret's x, and later ones reuse it, so passing a short row
// does not lose the column. It lasts until forget_column() or a new text.
qsizetype TextViewport::vertical_target(long long by) {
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

// Scrolls the view but only returns the caret's target, leaving the caret itself alone. With three
// rows shown whole, down makes the first row not shown whole the new top.
qsizetype TextViewport::page_target(int direction) {
    // Down by the rows shown whole, or up by those that fit above the top; the caret moves as
    // far.
    const RowPlace first = top_place();
    long long by = direction > 0 ? rows_shown_from(first)
                                 : value_of(top_above(moved(first, -1))) - value_of(first);
    if (by == 0) {
        by = -rows_shown_from(first);  // at the start: the caret still moves a page up
    }
    const qsizetype target = vertical_target(by);
    scroll_to(moved(first, by));
    return target;
}

// Looks for boundaries only within the segment, so the cost does not grow with the text. In "ab
// cd", offset 4 finds the end 5 and then the start 3; the position is set again in between because
// toNextBoundary() moves it.
std::pair<qsizetype, qsizetype> TextViewport::word_at(qsizetype position) const {
    const TextSegment& piece = content.segments[segment_of(position)];
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, content.text.constData() + piece.start,
                              piece.length);
    const qsizetype offset = std::clamp<qsizetype>(position - piece.start, 0, piece.length);
    words.setPosition(offset);
    const qsizetype end = words.toNextBoundary();
    words.setPosition(offset);
    const qsizetype start = words.isAtBoundary() ? offset : words.toPreviousBoundary();
    return {piece.start + std::max<qsizetype>(start, 0),
            end < 0 ? piece.start + piece.length : piece.start + end};
}

// Lays nothing out and reads `top` as stored. Maximum and page add up to the total: 1000 rows with
// 40 in view give 960 and 40 until the end is measured.
TextViewport::Bars TextViewport::bars() const {
    const long long total = content.rows.total();
    // Until the view came near the end, its last page is taken as rows of the font's height.
    const long long last = last_top ? value_of(*last_top) : std::max(0LL, total - rows_in_view());
    return {last, total - last, value_of(top),
            std::max(0, static_cast<int>(std::ceil(content.widest)) - size().width())};
}

std::vector<qsizetype> TextViewport::visible_row_starts() {
    std::vector<qsizetype> starts;
    const RowPlace first = top_place();
    const int wanted = rows_shown_from(first);
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF) {
        // Whole segments are visited, so rows of the first one above the top are skipped, and
        // `wanted` leaves out a row cut off at the bottom.
        for (int row = segment == first.segment ? first.row : 0;
             row < layout.lineCount() && int(starts.size()) < wanted; ++row) {
            starts.push_back(content.segments[segment].start + layout.lineAt(row).textStart());
        }
    });
    return starts;
}

qsizetype TextViewport::position_at(QPointF point) {
    // A point above or below the viewport counts as its first or last pixel row, so a drag outside
    // it still finds a row. Below the last row of the text, the result stays the end of the text.
    const qreal y = std::clamp<qreal>(point.y(), 0, size().height() - 1);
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

QRect TextViewport::position_rect(qsizetype position) {
    const std::size_t wanted = segment_of(position);
    QRect rect;
    for_each_visible([&](std::size_t segment, const QTextLayout& layout, QPointF origin) {
        if (segment != wanted) {
            return;
        }
        const int offset = static_cast<int>(std::clamp<qsizetype>(
            position - content.segments[segment].start, 0, content.segments[segment].length));
        const QTextLine line = layout.lineForTextPosition(offset);
        // Cutting to the viewport leaves the rectangle empty when the segment is in view but this
        // row or column is scrolled out.
        rect = QRectF(origin.x() + line.cursorToX(offset), origin.y() + line.y(), 1, line.height())
                   .toAlignedRect()
                   .intersected(QRect(QPoint(), size()));
    });
    return rect;
}
