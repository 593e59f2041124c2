#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <compare>
#include <optional>
#include <vector>

#include "views/layout_cache.h"
#include "views/text_rows.h"

class QTextLayout;

// A read-only text view for texts of a mebibyte that are replaced twice a second. Setting the
// text only finds where lines start; layout and painting touch the rows in view and those the
// caret or a selection passes. Lines wrap at word boundaries or anywhere (like
// QTextOption::WrapAtWordBoundaryOrAnywhere at the viewport's width) or not at all, with a
// horizontal scroll bar.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Wrap { word_or_anywhere, none };

    explicit TextView(Wrap wrap, QWidget* parent = nullptr);
    ~TextView() override;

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
    };
    static Content make_content(QString text, Shape shape);
    Shape shape() const;

    // Replaces the whole text, nothing selected; the view shows it from the first line, or as
    // following the end says. A content made for another shape is indexed again here.
    void set_content(Content made);
    void set_text(QString text);
    void clear();
    const QString& text() const { return content.text; }

    QString selected_text() const;
    void select_all();
    // Puts the selected text on the clipboard, if any is selected.
    void copy() const;
    // Selects from `anchor` to the caret at `position` (offsets into text(), clamped) and
    // scrolls the caret into view.
    void set_selection(qsizetype anchor, qsizetype position);
    qsizetype caret_position() const { return caret; }
    qsizetype selection_start() const { return std::min(anchor, caret); }
    qsizetype selection_end() const { return std::max(anchor, caret); }

    // Loads, a slice at a time while the event loop is idle, the fallback fonts that text decoded
    // from stray bytes reaches. Otherwise the first refill that shows such text loads them
    // itself: tens of milliseconds for each new script.
    void preload_fonts();

    // Following the end: a new text shows its last row, the caret after it, when the view showed
    // the end of the text before; scrolled up, the view keeps the row at its top (and the caret
    // there) until the user is back at the end. Turned on, the view goes to the end at once.
    void set_follow_end(bool on);
    bool following_end() const { return follow_end; }
    // Whether the view shows the last row of its text.
    bool at_end();
    bool preloading_fonts() const { return font_preload.isActive(); }

    // The width rows are wrapped at, in pixels.
    qreal wrap_width() const;
    // Rows of the whole text: counted where laid out, estimated elsewhere.
    long long row_count() const { return content.rows.total(); }
    // Rows laid out since the text was last set, for tests to see how much work a view did. A
    // segment whose text the view already laid out, for this text or the one before, is not
    // laid out again.
    long long rows_laid_out() const { return cache.rows_laid_out(); }
    // Where each row shown starts, top to bottom, as offsets into text().
    std::vector<qsizetype> visible_row_starts();
    // The text position under `point` (viewport coordinates) and the reverse, for the mouse and
    // for accessibility; an empty rectangle when the position is out of view.
    qsizetype position_at(QPointF point);
    QRect position_rect(qsizetype position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TextViewAccessible;

    // A row of the text: the segment and the row within it.
    struct RowPlace {
        std::size_t segment = 0;
        int row = 0;
        auto operator<=>(const RowPlace&) const = default;
    };

    void rebuild_segments();
    // Lays out anew from now on, for the view's font and shape.
    void reset_layouts();
    const QTextLayout& layout_of(std::size_t segment);
    std::size_t segment_of(qsizetype position) const;
    RowPlace place_of(qsizetype position);
    // `place` moved by `by` rows (either way), stopping at the first or last row.
    RowPlace moved(RowPlace place, long long by);
    // The place at the top of the view and the segments' layouts under it, with the rows in
    // view; updates the scroll bars to what layout learnt.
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
    void ensure_visible(qsizetype position);
    // Calls `visit(segment, layout, origin)` for each segment in view, top to bottom, where
    // `origin` is where its layout is drawn in the viewport.
    template <typename Visit>
    void for_each_visible(Visit visit);
    void move_caret(qsizetype position, bool keep_anchor);
    qsizetype next_position(qsizetype position, int direction);
    qsizetype row_edge(qsizetype position, bool end);
    qsizetype vertical_target(long long by);
    void update_scroll_bars();
    void notify_selection_changed();
    // The segments' layouts in view, where they are drawn.
    std::vector<LayoutCache::Drawn> visible_layouts();
    // Repaints where the text now in view draws something else than the last paint drew.
    void update_changed();

    Wrap wrap;
    Content content;
    LayoutCache cache;
    RowPlace top;
    // end_top() once measured, until the text or the view's size changes.
    std::optional<RowPlace> last_top;
    qsizetype anchor = 0;
    qsizetype caret = 0;
    qreal goal_x = -1;  // where up and down keep the caret, -1 when unset
    bool selecting_by_mouse = false;
    bool updating_bars = false;
    QTimer font_preload;
    qsizetype preloaded = 0;  // characters of the font sample laid out so far
    bool follow_end = false;
    // Following, a hidden view goes to its end when next laid out: the end of a text nobody sees
    // would be laid out for nothing, again at every refill.
    bool end_pending = false;
};
