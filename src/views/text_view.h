#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "views/text_viewport.h"

// A read-only text view for texts of a mebibyte that are replaced twice a second. Setting the
// text only finds where lines start; layout and painting touch the rows in view and those the
// caret or a selection passes (TextViewport keeps what is shown). Lines wrap at word boundaries
// or anywhere (like QTextOption::WrapAtWordBoundaryOrAnywhere at the viewport's width) or not at
// all, with a horizontal scroll bar.
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Wrap = TextViewport::Wrap;
    using Shape = TextViewport::Shape;
    using Content = TextViewport::Content;

    explicit TextView(Wrap wrap, QWidget* parent = nullptr);
    ~TextView() override;

    static Content make_content(QString text, Shape shape) {
        return TextViewport::make_content(std::move(text), shape);
    }
    Shape shape() const { return model.shape(); }

    // Replaces the whole text, nothing selected; the view shows it from the first line, or as
    // following the end says. A content made for another shape is indexed again here.
    void set_content(Content made);
    void set_text(QString text);
    void clear();
    const QString& text() const { return model.text(); }

    QString selected_text() const { return model.selected_text(); }
    void select_all();
    // Puts the selected text on the clipboard, if any is selected.
    void copy() const;
    // Selects from `anchor` to the caret at `position` (offsets into text(), clamped) and
    // scrolls the caret into view.
    void set_selection(qsizetype anchor, qsizetype position);
    qsizetype caret_position() const { return model.caret_position(); }
    qsizetype selection_start() const { return model.selection_start(); }
    qsizetype selection_end() const { return model.selection_end(); }

    // A run of the text drawn marked, as a search's matches are; the current one stands out.
    struct Mark {
        qsizetype start = 0;
        qsizetype length = 0;
        bool current = false;
    };
    // The marks in the text from `from` to `to`, in order; asked for each piece drawn.
    using Marks = std::function<std::vector<Mark>(qsizetype from, qsizetype to)>;
    void set_marks(Marks marks);
    // The marks drawn in the text from `from` to `to`, cut to it.
    std::vector<Mark> marks_between(qsizetype from, qsizetype to) const;
    // Scrolls `position` into view, both ways, leaving the caret where it is.
    void reveal(qsizetype position);

    // Loads, a slice at a time while the event loop is idle, the fallback fonts that text decoded
    // from stray bytes reaches. Otherwise each refill that first shows a script loads its font
    // itself: tens of milliseconds for each. Started by the first text beyond ASCII the view is
    // given, so that a view of plain text holds none of them (megabytes: a CJK font's pages and
    // the font matcher's patterns of every fallback).
    void preload_fonts_beyond_ascii();
    // The same, started now.
    void preload_fonts();

    // Following the end: a new text shows its last row, the caret after it, when the view showed
    // the end of the text before; scrolled up, the view keeps the row at its top (and the caret
    // there) until the user is back at the end. Turned on, the view goes to the end at once.
    void set_follow_end(bool on);
    bool following_end() const { return model.following_end(); }
    // Whether the view shows the last row of its text.
    bool at_end() { return model.at_end(); }
    bool preloading_fonts() const { return font_preload.isActive(); }

    // The width rows are wrapped at, in pixels.
    qreal wrap_width() const { return model.wrap_width(); }
    // Rows of the whole text: counted where laid out, estimated elsewhere.
    long long row_count() const { return model.row_count(); }
    // Rows laid out since the text was last set, for tests to see how much work a view did. A
    // segment whose text the view already laid out, for this text or the one before, is not
    // laid out again.
    long long rows_laid_out() const { return model.rows_laid_out(); }
    // Where each row shown starts, top to bottom, as offsets into text().
    std::vector<qsizetype> visible_row_starts() { return model.visible_row_starts(); }
    // The text position under `point` (viewport coordinates) and the reverse, for the mouse and
    // for accessibility; an empty rectangle when the position is out of view.
    qsizetype position_at(QPointF point) { return model.position_at(point); }
    QRect position_rect(qsizetype position) { return model.position_rect(position); }

signals:
    // The whole text was replaced (set_content, set_text, clear).
    void text_replaced();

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

    // Scrolls the caret at `position` into view, both ways.
    void ensure_visible(qsizetype position);
    // After the model scrolled: the bars and the whole viewport follow.
    void scrolled();
    void move_caret(qsizetype position, bool keep_anchor);
    // The caret scrolled into view and drawn where it went.
    void caret_moved();
    void update_scroll_bars();
    void notify_selection_changed();
    // Repaints where the text now in view draws something else than the last paint drew.
    void update_changed();

    TextViewport model;
    Marks marks;
    bool selecting_by_mouse = false;
    bool updating_bars = false;
    QTimer font_preload;
    qsizetype preloaded = 0;  // characters of the font sample laid out so far
    bool preload_on_first_script = false;
};
