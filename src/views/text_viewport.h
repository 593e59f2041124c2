#pragma once

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "views/layout_cache.h"
#include "views/text_rows.h"

// What the text view shows, without the widget: the rows of its text, the row at the top, the
// end as measured, the caret and the selection, and where each is in the viewport. Setting the
// text only finds where lines start; rows are laid out where the view is, the caret goes or a
// selection passes. The view paints and takes the keys and the mouse over it.
class TextViewport {
public:
    enum class Wrap { word_or_anywhere, none };

    // What an index of rows depends on: the wrapping and, in pixels, the wrap width and the
    // width of a character.
    struct Shape {
        Wrap wrap = Wrap::none;
        qreal wrap_width = 1;
        qreal char_width = 1;
        bool operator==(const Shape&) const = default;
    };
    // A text with the index of its rows: where its lines and pieces of lines start, and their
    // rows, estimated until laid out. Made on any thread, so that a refill's decoding and
    // indexing can stay off the GUI thread.
    struct Content {
        QString text;
        Shape shape;
        std::vector<TextSegment> segments;
        RowCounts rows;
        std::vector<bool> counted;  // whether the segment's row count comes from its layout
        qreal widest = 0;           // widest row known, for the horizontal scroll bar (no wrap)
        bool beyond_ascii = false;  // whether any character is outside ASCII
    };
    static Content make_content(QString text, Shape shape);

    // Space left and right of the rows, as a plain-text editor leaves its document margin.
    static constexpr qreal margin = 4;

    // `viewport_size` gives the size rows are shown in as it is now: a hidden view is resized
    // without being told until it is shown.
    TextViewport(Wrap wrap, const QFont& font, std::function<QSize()> viewport_size);

    Wrap wrap() const { return wrapping; }
    const QFont& font() const { return view_font; }
    // A new font: the text is indexed again and laid out anew.
    void set_font(const QFont& font);
    // The viewport took its new size: the top row stays in view, and a view that showed the end
    // shows it again once laid out.
    void resized();

    // The width rows are wrapped at, in pixels.
    qreal wrap_width() const;
    Shape shape() const;
    // The width of a character of the font, at least 1 pixel.
    qreal char_width() const;

    // Replaces the whole text, nothing selected; shows it from the first line, or as following
    // the end says. A content made for another shape is indexed again here. A view not `shown`
    // lays nothing out for following the end until it is next asked what it shows.
    void set_content(Content made, bool shown);
    const QString& text() const { return content.text; }

    // Following the end: a new text shows its last row, the caret after it, when the view showed
    // the end of the text before; scrolled up, the view keeps the row at its top (and the caret
    // there) until the user is back at the end. Turned on, the view goes to the end at once.
    void set_follow_end(bool on);
    bool following_end() const { return follow_end; }
    // Whether the view shows the last row of its text.
    bool at_end();

    qsizetype caret_position() const { return caret; }
    qsizetype selection_start() const { return std::min(anchor, caret); }
    qsizetype selection_end() const { return std::max(anchor, caret); }
    QString selected_text() const;
    void select_all();

    // Selects from `anchor` to the caret at `position` (offsets into text(), clamped).
    void set_selection(qsizetype anchor, qsizetype position);
    // The caret to `position` (clamped), the anchor with it unless kept.
    void move_caret(qsizetype position, bool keep_anchor);

    // Where the caret goes for the keys: a character either way (a line end and a surrogate pair
    // are one step), the start or end of its row, `by` rows down (up when negative) keeping the
    // column it had, and a page down or up, which scrolls the view as far.
    qsizetype next_position(qsizetype position, int direction);
    qsizetype row_edge(qsizetype position, bool end);
    qsizetype vertical_target(long long by);
    qsizetype page_target(int direction);
    // Up and down keep the caret's column until it moves otherwise.
    void forget_column() { goal_x = -1; }
    // The word at `position`, as start and end offsets: what a double click selects.
    std::pair<qsizetype, qsizetype> word_at(qsizetype position) const;

    // The view scrolled by `rows` (either way), stopping at the first or last row.
    void scroll_rows(long long rows);
    // The vertical scroll bar moved to `value`; at its maximum the end of the text is shown,
    // though the range may have been an estimate.
    void scroll_to_value(long long value, bool at_maximum);
    // Scrolls the row of `position` into view; whether the view moved.
    bool scroll_into_view(qsizetype position);
    // Without wrapping, the horizontal scroll value that shows `position`, if it must change.
    std::optional<int> x_to_show(qsizetype position);
    // The horizontal scroll bar's value: how far rows that do not wrap are scrolled left.
    void set_x_offset(int offset) { x_offset = offset; }

    // What the scroll bars show: the vertical one counts rows, the horizontal one pixels.
    struct Bars {
        long long vertical_maximum = 0;
        long long vertical_page = 0;
        long long vertical_value = 0;
        int horizontal_maximum = 0;
    };
    Bars bars() const;

    // Rows of the whole text: counted where laid out, estimated elsewhere.
    long long row_count() const { return content.rows.total(); }
    // Rows laid out since the text was last set. A segment whose text the view already laid
    // out, for this text or the one before, is not laid out again.
    long long rows_laid_out() const { return cache.rows_laid_out(); }
    // Where each row shown starts, top to bottom, as offsets into text().
    std::vector<qsizetype> visible_row_starts();
    // The text position under `point` (viewport coordinates) and the reverse; an empty rectangle
    // when the position is out of view.
    qsizetype position_at(QPointF point);
    QRect position_rect(qsizetype position);

    // Calls `visit(segment, layout, origin)` for each segment in view, top to bottom, where
    // `origin` is where its layout is drawn in the viewport.
    template <typename Visit>
    void for_each_visible(Visit visit);
    const TextSegment& segment(std::size_t index) const { return content.segments[index]; }
    std::size_t segment_of(qsizetype position) const;

    // What a paint drew, and where the text now in view draws something else: bands of the
    // viewport, as top and height, widened by a row up and down (marks stacked on a glyph may
    // reach into the rows beside it).
    void set_drawn(std::vector<LayoutCache::Drawn> drawn) { cache.set_drawn(std::move(drawn)); }
    LayoutCache::Drawn drawn_at(std::size_t segment, QPointF origin) const {
        return cache.drawn_at(segment, origin);
    }
    bool nothing_drawn() const { return cache.nothing_drawn(); }
    std::vector<std::pair<qreal, qreal>> changed_bands();

private:
    // A row of the text: the segment and the row within it.
    struct RowPlace {
        std::size_t segment = 0;
        int row = 0;
        auto operator<=>(const RowPlace&) const = default;
    };

    QSize size() const { return viewport_size(); }
    void rebuild_segments();
    // Lays out anew from now on, for the view's font and shape.
    void reset_layouts();
    const QTextLayout& layout_of(std::size_t segment);
    RowPlace place_of(qsizetype position);
    // `place` moved by `by` rows (either way), stopping at the first or last row.
    RowPlace moved(RowPlace place, long long by);
    // The place at the top of the view and the segments' layouts under it, with the rows in
    // view.
    RowPlace top_place();
    // Rows of the font's own glyphs that fit in the view, for a view that lays nothing out.
    int rows_in_view() const;
    // Rows differ in height (a fallback font's line may be taller than the view's font's), so
    // what fits in the view is measured on the rows' layouts. Rows from `first` down that the view
    // shows whole, at least one:
    int rows_shown_from(RowPlace first);
    // The highest place from which the rows down to `last` all fit in the view, `last` at least.
    RowPlace top_above(RowPlace last);
    // The top that shows the end of the text with its last row whole: the lowest top there is,
    // and the scroll bar's maximum once measured.
    RowPlace end_top();
    qreal row_height(RowPlace place);
    // Where the row at the top of the view starts, as an offset into text().
    qsizetype top_position();
    // The scroll bar's value for a top at `place`.
    long long value_of(RowPlace place) const;
    void scroll_to(RowPlace place);

    Wrap wrapping;
    QFont view_font;
    std::function<QSize()> viewport_size;
    Content content;
    LayoutCache cache;
    RowPlace top;
    // end_top() once measured, until the text or the view's size changes.
    std::optional<RowPlace> last_top;
    qsizetype anchor = 0;
    qsizetype caret = 0;
    qreal goal_x = -1;  // where up and down keep the caret, -1 when unset
    int x_offset = 0;
    bool follow_end = false;
    // Following, a hidden view goes to its end when next laid out: the end of a text nobody sees
    // would be laid out for nothing, again at every refill.
    bool end_pending = false;
};

template <typename Visit>
void TextViewport::for_each_visible(Visit visit) {
    const RowPlace first = top_place();
    const qreal x = margin - (wrapping == Wrap::none ? x_offset : 0);
    qreal y = -layout_of(first.segment).lineAt(first.row).y();
    const int height = size().height();
    for (std::size_t segment = first.segment; segment < content.segments.size() && y < height;
         ++segment) {
        const QTextLayout& layout = layout_of(segment);
        visit(segment, layout, QPointF(x, y));
        y += layout_height(layout);
    }
}
