/*
 * Checks the read-only text view against references worked out apart from it: QTextLayout for
 * where rows break, a whole repaint for the pixels on screen, and QPlainTextEdit for what
 * accessibility tools read. A test builds a shown view of fixed size, drives it by keys, mouse,
 * scroll bars or a new text, then compares the row starts, caret, selection and scroll values it
 * reports, all of them offsets into the text or row numbers. Two counters carry the cost checks:
 * the rows laid out and the region painted. Both are read only after a synchronous repaint or
 * after pending events have run, since laying out and painting may wait until then. The clipboard
 * is shared with the whole process, so the tests that copy clear it first.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <set>

#include "support/text_samples.h"
#include "views/text_rows.h"
#include "views/text_view.h"
#include "views/utf8_text.h"

Q_DECLARE_METATYPE(TextView::Wrap)

namespace {

// Expected results lean on this size: a line of 120 letters w has to need a second row here, and
// the bounds of 200 and 400 rows laid out have to cover a few screens of this height.
constexpr QSize view_size(640, 420);

// A view shown at a known size, as the data viewer shows it.
std::unique_ptr<TextView> shown_view(const QString& text,
                                     TextView::Wrap wrap = TextView::Wrap::word_or_anywhere) {
    auto view = std::make_unique<TextView>(wrap);
    view->resize(view_size);
    view->show();
    // The text is set only after this wait, so it arrives in a view already on screen. A window
    // that is not exposed in time gives just a warning, and the test goes on to its own checks.
    if (!QTest::qWaitForWindowExposed(view.get())) {
        qWarning("the view was not exposed");
    }
    view->set_text(text);
    return view;
}

// Where the rows of `line` start when QTextLayout wraps it alone at `width`.
std::vector<qsizetype> reference_row_starts(const QString& line, const QFont& font, qreal width) {
    // The wrap mode has to be the view's own, or the two would break long words at different
    // places. An empty line still gives one row, starting at 0, because QTextLayout makes a first
    // line even for no text; the row counts below rely on that for blank lines.
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        // The width decides how much text this row takes, so it has to be set before the next
        // createLine, which starts where this row ended.
        row.setLineWidth(width);
        starts.push_back(row.textStart());
    }
    layout.endLayout();
    return starts;
}

// One line of a text: its offset in the whole text in UTF-16 units, and its characters without the
// line end. Adding a row start within the line to `start` gives an offset the view can be compared
// with.
struct Line {
    qsizetype start;
    QString text;
};

// The lines of `text` as a plain-text editor breaks them: LF, CR LF, CR and U+2029.
std::vector<Line> lines_of(const QString& text) {
    std::vector<Line> lines;
    qsizetype start = 0;
    // The loop runs one step past the last character, so the text after the last line end counts
    // as a line even when it is empty. "a\r\nb\n" gives "a" at 0, "b" at 3 and an empty line at 5;
    // an empty text gives one empty line at 0. The size is tested first, which keeps text[k]
    // within bounds.
    for (qsizetype k = 0; k <= text.size(); ++k) {
        const bool end = k == text.size() || text[k] == u'\n' || text[k] == u'\r' ||
                         text[k] == QChar::ParagraphSeparator;
        if (end) {
            lines.push_back({start, text.mid(start, k - start)});
            if (k + 1 < text.size() && text[k] == u'\r' && text[k + 1] == u'\n') {
                // Steps over the LF of a CR LF pair, so the pair ends one line; without it an
                // empty line would appear between the two characters.
                ++k;
            }
            start = k + 1;
        }
    }
    return lines;
}

// The rows shown break each line where QTextLayout does at the view's width; rows of lines cut
// into pieces start on grapheme boundaries.
void verify_rows_as_text_layout(TextView& view) {
    // Expected rows are collected from the first line of the text on, so the view has to be
    // scrolled to its top. A failed check in here only leaves this helper; the calling test
    // carries on, although QtTest counts it as failed.
    const QString& text = view.text();
    std::vector<qsizetype> expected;
    const std::vector<qsizetype> shown = view.visible_row_starts();
    QVERIFY(!shown.empty());
    for (const Line& line : lines_of(text)) {
        if (expected.size() >= shown.size()) {
            break;
        }
        // Up to this length a line is laid out in one go, so QTextLayout on the same line has to
        // break it at the same places. Past it the view wraps pieces one by one, and a layout of
        // the whole line is no reference any more.
        if (line.text.size() <= longest_whole_line) {
            for (qsizetype start :
                 reference_row_starts(line.text, view.font(), view.wrap_width())) {
                expected.push_back(line.start + start);
            }
            continue;
        }
        // A long line: its rows as shown, each starting on a grapheme boundary of the line.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.text);
        for (qsizetype start : shown) {
            if (start >= line.start && start < line.start + line.text.size()) {
                graphemes.setPosition(start - line.start);
                QVERIFY2(graphemes.isAtBoundary(), qPrintable(QString::number(start)));
                // The shown start is taken over as expected, so the comparison at the end says
                // nothing about where rows of a long line break; for these the grapheme check is
                // the test.
                expected.push_back(start);
            }
        }
        break;  // the rows of a long line fill the view
    }
    // The last line looked at may have more rows than fit in the view, and the extra ones are
    // dropped. When fewer rows are expected than shown, nothing is padded, so the sizes differ and
    // the comparison fails.
    expected.resize(std::min(expected.size(), shown.size()));
    QCOMPARE(shown, expected);
}

// A point on the left edge of the character at `position`, half way down its row, so that a press
// there means the gap before that character and not the one after it. The position has to be in
// view, as the rectangle is empty for one scrolled out sideways.
QPoint point_of(TextView& view, qsizetype position) {
    const QRect rect = view.position_rect(position);
    return QPoint(rect.left(), rect.center().y());
}

// Opens the view's context menu and triggers the action named `name` in it.
void trigger_context_action(TextView& view, const QString& name) {
    // The timer is started before the event is sent because the menu runs its own event loop and
    // holds up sendEvent until it closes; the timer fires inside that loop. Callers look at the
    // clipboard or the selection right after this function, so the action has to have run by then.
    // The name is copied into the lambda, which may run after the caller's string is gone.
    QTimer::singleShot(0, [name] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == name) {
                action->trigger();
            }
        }
        // Closing the menu lets sendEvent return even if no action had that name; such a miss
        // shows up in the caller's check of the result.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view.viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view.viewport(), &event);
}

// The region a widget painted since it was made.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    // Adds up the regions of the paint events and returns false, so the widget still receives them
    // and paints as usual. Make the log after the first repaint when only later painting is to
    // count.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

}  // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name without the ending runs once for each row of it, reading the columns
// with QFETCH. The tests build their own views, so none depends on what another left in a view.
class TestTextView : public QObject {
    Q_OBJECT
private slots:
    void shows_the_text_and_wraps_as_text_layout_data();
    void shows_the_text_and_wraps_as_text_layout();
    void a_refill_lays_out_only_lines_not_shown_before();
    void a_refill_repaints_only_rows_that_changed_data();
    void a_refill_repaints_only_rows_that_changed();
    void a_line_that_lost_its_start_is_cut_as_before_data();
    void a_line_that_lost_its_start_is_cut_as_before();
    void paging_to_the_end_counts_every_row();
    void a_megabyte_line_lays_out_only_rows_in_view_data();
    void a_megabyte_line_lays_out_only_rows_in_view();
    void rows_taller_than_the_font_are_shown_whole();
    void keyboard_selection_copies_the_exact_text();
    void mouse_selects_and_context_menu_copies();
    void scroll_bars_follow_the_view_both_ways();
    void hex_view_scrolls_sideways_and_does_not_wrap();
    void clear_and_set_text_start_afresh();
    void accessible_as_a_read_only_plain_text_edit_data();
    void accessible_as_a_read_only_plain_text_edit();
};

void TestTextView::shows_the_text_and_wraps_as_text_layout_data() {
    QTest::addColumn<QString>("text");
    for (const TextSample& sample : text_samples(6 * 1024)) {
        QTest::newRow(sample.name) << raw_view_text(sample.bytes);
    }
    // The run of 150 letters x is meant to be wider than a row, so it has to be broken inside the
    // word, while the tail breaks at spaces. The blank line and the last line without a line end
    // are the two cases where a row could be lost.
    QTest::newRow("words and a word longer than a row")
        << QStringLiteral("short line\n") + QString(40, u'w') + u' ' + QString(150, u'x') +
               QStringLiteral(
                   " tail words that wrap at a space because they go on and on "
                   "past the right edge of the view\n\nlast");
    // U+2028 starts a new row without ending the line: lines_of does not split there, so the break
    // has to come from QTextLayout and from the view alike.
    QTest::newRow("right to left, combining marks, controls")
        << QStringLiteral(u"שלום עולם مرحبا بالعالم e\u0301\u0302 a\tb \x1b[0m \u2028 next ")
               .repeated(12);
}

// The view holds the text it was given and shows its rows as QTextLayout breaks them.
void TestTextView::shows_the_text_and_wraps_as_text_layout() {
    QFETCH(QString, text);
    const auto view = shown_view(text);
    QCOMPARE(view->text(), text);
    verify_rows_as_text_layout(*view);
}

// A log scrolling on: the next text has lost its first lines and gained new ones. Rows of lines
// the view showed before are not laid out again, and the rows shown are the new text's.
void TestTextView::a_refill_lays_out_only_lines_not_shown_before() {
    QString before;
    std::vector<qsizetype> line_starts;
    // The run of x grows by 60 through 0, 60, 120 and 180 and then starts over, so lines that need
    // different numbers of rows stand next to each other.
    for (int k = 0; k < 300; ++k) {
        line_starts.push_back(before.size());
        before += QStringLiteral("line %1 ").arg(k) + QString(k % 4 * 60, u'x') + u'\n';
    }
    const auto view = shown_view(before);
    view->viewport()->repaint();
    // Read after the repaint, so it holds the rows laid out to fill the first screen and serves as
    // the measure for the refill below.
    const long long first_screen = view->rows_laid_out();

    const QString after = before.mid(line_starts[4]) + QStringLiteral("a new line\n");
    view->set_text(after);
    view->viewport()->repaint();
    // The count starts over with each set_text; were it a running total, it could not fall to a
    // third of the first screen. It must not be zero either: the text moved up by four lines,
    // which brings lines into view at the bottom that were not shown before.
    QVERIFY2(view->rows_laid_out() > 0 && view->rows_laid_out() <= first_screen / 3,
             qPrintable(QStringLiteral("%1 of %2").arg(view->rows_laid_out()).arg(first_screen)));
    verify_rows_as_text_layout(*view);
}

void TestTextView::a_refill_repaints_only_rows_that_changed_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("selected_before");
    QTest::addColumn<QString>("repainted");  // none, part or all of the view
    QString lines;
    for (int k = 0; k < 60; ++k) {
        // The number is padded to two characters, so all lines have the same length of 17 units,
        // and multiples of line_size fall on line starts: left(3 * 17) is exactly the first three
        // lines.
        lines += QStringLiteral("line %1 of a log\n").arg(k, 2);
    }
    const qsizetype line_size = lines.indexOf(u'\n') + 1;
    const QString first_lines = lines.left(3 * line_size);
    QTest::newRow("the same text") << lines << lines << false << "none";
    QTest::newRow("the first line changed")
        << lines << QStringLiteral("another line\n") + lines.mid(line_size) << false << "part";
    // The new line takes the place of the empty last line, and the three lines above it keep their
    // text and place.
    QTest::newRow("a line came after the last")
        << first_lines << first_lines + QStringLiteral("a new line\n") << false << "part";
    QTest::newRow("the text got shorter") << lines << first_lines << false << "part";
    // The 120 letters need more than one row, so the lines below all move down and no row on
    // screen stays as it was.
    QTest::newRow("the first line grew a row")
        << lines << QString(120, u'w') + u'\n' + lines.mid(line_size) << false << "all";
    QTest::newRow("a selection was shown") << lines << lines << true << "all";
}

// After a refill the screen shows exactly what a full repaint would, though only rows whose
// text or place changed were painted again.
void TestTextView::a_refill_repaints_only_rows_that_changed() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, selected_before);
    QFETCH(QString, repainted);
    const auto view = shown_view(before);
    view->clearFocus();  // a caret shown is repainted wherever it was
    if (selected_before) {
        view->set_selection(3, 40);
    }
    QWidget* viewport = view->viewport();
    viewport->repaint();
    // Made after the repaint above, so the first painting of the view does not count as part of
    // the refill.
    const PaintLog log(viewport);

    view->set_text(after);
    // Updates asked for by set_text are queued; running the events turns them into paint events
    // that the log can see.
    QApplication::processEvents();
    const QRegion not_repainted = QRegion(viewport->rect()) - log.painted;
    if (repainted == QLatin1String("none")) {
        QVERIFY(log.painted.isEmpty());
    } else if (repainted == QLatin1String("part")) {
        QVERIFY(!log.painted.isEmpty());
        QVERIFY(!not_repainted.isEmpty());
    } else {
        QVERIFY(not_repainted.isEmpty());
    }
    // This reads the pixels already on screen without painting, while the grab below makes the
    // viewport paint itself afresh into an image. Comparing the two finds rows that changed but
    // were not painted again, which the logged region alone would not show. Both go to the same
    // format, so that equal pixels compare equal.
    const QImage shown = view->screen()
                             ->grabWindow(view->winId())
                             .copy(QRect(viewport->mapTo(view.get(), QPoint()), viewport->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage repainted_whole = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(shown == repainted_whole);
}

void TestTextView::a_line_that_lost_its_start_is_cut_as_before_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("lost");
    // One repeat is 17 UTF-16 units: a family of 11 and a flag of 6, both joined from several
    // emoji. Losing 1 or 7 units leaves a text that starts on the second half of a surrogate pair;
    // 1001 is 58 repeats and 15 units, so that text starts at the rainbow, inside the flag's
    // cluster.
    const QString emoji =
        QStringLiteral(u"👨\u200D👩\u200D👧\u200D👦🏳\uFE0F\u200D🌈").repeated(2000);
    QString words;
    // A fixed seed gives the same text in every run, so a failure can be repeated.
    QRandomGenerator random(5);
    while (words.size() < 30000) {
        words += QString(int(random.bounded(1, 12)), QChar(u'a' + random.bounded(26))) + u' ';
    }
    // No spaces at all, so the cuts have no word boundary to go by.
    QString letters;
    while (letters.size() < 30000) {
        letters += QChar(u'a' + random.bounded(26));
    }
    for (const qsizetype lost : {1, 7, 1001}) {
        QTest::addRow("emoji, %lld lost", static_cast<long long>(lost)) << emoji << lost;
        QTest::addRow("words, %lld lost", static_cast<long long>(lost)) << words << lost;
        QTest::addRow("letters, %lld lost", static_cast<long long>(lost)) << letters << lost;
    }
}

// After the buffer lost the oldest `lost` units of a long line, the line's pieces from the third
// on are pieces it had before (cut where they were, or the same text where the text repeats): the
// view lays out only the first two again. The line is cut to its end: no piece, its last neither
// (the newest bytes of a stream without line feeds), is longer than a piece, nor empty.
void TestTextView::a_line_that_lost_its_start_is_cut_as_before() {
    QFETCH(QString, line);
    QFETCH(qsizetype, lost);
    constexpr qsizetype piece_length = 320;
    constexpr qsizetype row_length = 80;
    std::set<QString> pieces_before;
    // Pieces are remembered by their text and not by their offset, because after the loss the same
    // piece starts `lost` units earlier.
    for (const TextSegment& piece : split_segments(line, piece_length, row_length)) {
        pieces_before.insert(line.mid(piece.start, piece.length));
    }
    const QString rest = line.mid(lost);
    const std::vector<TextSegment> after = split_segments(rest, piece_length, row_length);
    // Makes sure the loop over the inner pieces has something to compare, and that size() - 1
    // there cannot wrap around. At least 28,999 units remain, so pieces of at most 321 units
    // number 91 or more.
    QVERIFY(after.size() > 20);
    qsizetype covered = 0;
    for (const TextSegment& piece : after) {
        // Each piece has to start where the one before ended; with the sum checked after the loop,
        // the pieces cover the text without a gap or an overlap.
        QCOMPARE(piece.start, covered);
        // One unit over where the cut is moved off a surrogate pair.
        QVERIFY2(piece.length > 0 && piece.length <= piece_length + 1,
                 qPrintable(QString::number(piece.length)));
        covered += piece.length;
    }
    QCOMPARE(covered, rest.size());
    // Starts at the third piece, since the first two may be cut anew after the loss, and leaves
    // out the last, for which only the length is checked, in the loop above.
    for (std::size_t k = 2; k < after.size() - 1; ++k) {
        QVERIFY2(pieces_before.count(rest.mid(after[k].start, after[k].length)) == 1,
                 qPrintable(QStringLiteral("piece %1 of %2").arg(k).arg(after.size())));
    }
}

// Page Down to the end lays out every line once; the rows counted then are QTextLayout's.
void TestTextView::paging_to_the_end_counts_every_row() {
    QString text;
    for (int k = 0; k < 300; ++k) {
        // Every 37th line repeats its words zero times and is blank; the longest has 36 copies of
        // nine characters, 324 in all. Blank, one-row and wrapped lines together make an estimate
        // from the text's length miss the true number of rows.
        text += QStringLiteral("line %1 ").arg(k).repeated(k % 37) + u'\n';
    }
    const auto view = shown_view(text);
    std::vector<qsizetype> row_starts;
    for (const Line& line : lines_of(text)) {
        for (qsizetype start : reference_row_starts(line.text, view->font(), view->wrap_width())) {
            row_starts.push_back(line.start + start);
        }
    }
    const auto expected_rows = static_cast<long long>(row_starts.size());
    QVERIFY(view->row_count() != expected_rows);  // an estimate until laid out
    QScrollBar* bar = view->verticalScrollBar();
    // The limit of 200 pages ends the test when Page Down stops moving the caret, instead of
    // letting it loop for ever.
    for (int page = 0; page < 200 && view->caret_position() < text.size(); ++page) {
        const int before = bar->value();
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        QVERIFY(bar->value() > before || bar->value() == bar->maximum());
    }
    QCOMPARE(view->caret_position(), text.size());
    QCOMPARE(view->row_count(), expected_rows);
    // The bar's value is the row at the top, so its maximum leaves exactly one page below: 500
    // rows with a page of 20 would give 480.
    QCOMPARE(bar->maximum(), expected_rows - bar->pageStep());
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->visible_row_starts().back(), text.size());  // the empty last line
    // With every row counted, a scroll bar value is that row.
    for (int value : {bar->maximum() / 3, 1, bar->maximum() - 1}) {
        bar->setValue(value);
        QCOMPARE(view->visible_row_starts().front(), row_starts[value]);
    }
}

void TestTextView::a_megabyte_line_lays_out_only_rows_in_view_data() {
    QTest::addColumn<QString>("text");
    for (const TextSample& sample : text_samples(1024 * 1024)) {
        const QString text = raw_view_text(sample.bytes);
        // Only samples that form a single line are of use here; with line ends the view could lay
        // out line by line and the test would not show how it cuts a long one.
        if (!text.contains(u'\n') && !text.contains(u'\r')) {
            QTest::newRow(sample.name) << text;
        }
    }
}

// A mebibyte without a line end is set, shown, and shown at its end, laying out a few screens.
void TestTextView::a_megabyte_line_lays_out_only_rows_in_view() {
    QFETCH(QString, text);
    const auto view = shown_view(text);
    view->viewport()->repaint();
    QCOMPARE(view->text().size(), text.size());
    // The row count has to cover the whole text although fewer than 200 rows were laid out, so it
    // can only be an estimate.
    QVERIFY(view->row_count() > 5000);
    QVERIFY2(view->rows_laid_out() < 200, qPrintable(QString::number(view->rows_laid_out())));

    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    view->viewport()->repaint();
    // No text was set in between, so this count includes the rows of the first screen; the jump to
    // the end may add only a similar number and must not lay out what it skips.
    QVERIFY2(view->rows_laid_out() < 400, qPrintable(QString::number(view->rows_laid_out())));
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const std::vector<qsizetype> rows = view->visible_row_starts();
    QCOMPARE(int(rows.size()), view->verticalScrollBar()->pageStep());
    // The text has no line end, hence no empty last row: the last row starts before the end,
    // though no further from it than one whole line may be long.
    QVERIFY2(rows.back() < text.size() && rows.back() >= text.size() - longest_whole_line,
             qPrintable(QStringLiteral("%1 of %2").arg(rows.back()).arg(text.size())));
}

// Rows of fallback fonts whose line is taller than the view's font's: Page Down
// shows the row after the last one shown whole, each page holds the rows that fit whole, and the
// end shows the last row whole, the scroll bar's page being what the last page holds.
void TestTextView::rows_taller_than_the_font_are_shown_whole() {
    QString text;
    std::vector<qsizetype> line_starts;
    for (int k = 0; k < 150; ++k) {
        line_starts.push_back(text.size());
        text += (k % 3 == 0 ? QStringLiteral(u"\U0001F600 \u6F22\u5B57 \uFFFD line %1\n")
                            : QStringLiteral("line %1\n"))
                    .arg(k);
    }
    line_starts.push_back(text.size());  // the empty last line
    const auto view = shown_view(text);
    std::vector<qreal> heights;  // one row per line
    for (std::size_t k = 0; k < line_starts.size(); ++k) {
        // Leaves out the line feed, which is one unit before the next line's start; the last line
        // has none and runs to the end of the text.
        const qsizetype end = k + 1 < line_starts.size() ? line_starts[k + 1] - 1 : text.size();
        QTextLayout layout(text.mid(line_starts[k], end - line_starts[k]), view->font());
        layout.beginLayout();
        QTextLine row = layout.createLine();
        row.setLineWidth(view->wrap_width());
        heights.push_back(row.height());
        layout.endLayout();
    }
    // The test needs rows of two heights. If the fonts at hand give the emoji and Chinese
    // characters no taller row, it fails here instead of passing without having tested anything.
    QVERIFY(heights[0] > QFontMetricsF(view->font()).height());
    const qreal view_height = view->viewport()->height();
    // The lines shown whole from line `first` on.
    const auto fitting_from = [&](std::size_t first) {
        std::vector<qsizetype> starts;
        qreal used = 0;
        // The height is added inside the condition, so the row that passes the lower edge ends the
        // loop and is not listed. With a view height of 50 and rows of 20, 16 and 16, the sums are
        // 20, 36 and 52, and two rows fit.
        for (std::size_t k = first; k < heights.size() && (used += heights[k]) <= view_height;
             ++k) {
            starts.push_back(line_starts[k]);
        }
        return starts;
    };

    view->setFocus();
    QScrollBar* bar = view->verticalScrollBar();
    std::size_t first = 0;
    for (int page = 0; page < 100 && bar->value() < bar->maximum(); ++page) {
        const std::vector<qsizetype> shown = view->visible_row_starts();
        QCOMPARE(shown, fitting_from(first));
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        first += shown.size();
        // Checked only before the bar reaches its maximum: the last page is placed so that the
        // text ends at its bottom, and its top row need not be the one that follows the page
        // before.
        if (bar->value() < bar->maximum()) {
            QCOMPARE(view->visible_row_starts().front(), line_starts[first]);
        }
    }
    QCOMPARE(bar->value(), bar->maximum());
    const std::vector<qsizetype> last_page = view->visible_row_starts();
    QCOMPARE(last_page.back(), text.size());
    const auto last_top = std::find(line_starts.begin(), line_starts.end(), last_page.front());
    QCOMPARE(last_page, fitting_from(last_top - line_starts.begin()));
    if (last_top != line_starts.begin()) {
        // One row more above would not fit.
        QVERIFY(fitting_from(last_top - line_starts.begin() - 1).size() < last_page.size() + 1);
    }
    QCOMPARE(bar->pageStep(), int(last_page.size()));
    QCOMPARE(bar->maximum() + bar->pageStep(), view->row_count());
    QCOMPARE(view->row_count(), static_cast<long long>(line_starts.size()));

    // Page Up shows the rows above the top, the row above it at the bottom.
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    const std::vector<qsizetype> above = view->visible_row_starts();
    const auto above_top = std::find(line_starts.begin(), line_starts.end(), above.front());
    QCOMPARE(above, fitting_from(above_top - line_starts.begin()));
    // The row after the last one shown has to be the old top row, so paging up neither skips a row
    // nor shows one twice.
    QCOMPARE(*std::next(std::find(line_starts.begin(), line_starts.end(), above.back())),
             last_page.front());
    // Dragging the bar to its end shows the same last page, though the text was set again and its
    // end not measured yet.
    view->set_text(text);
    bar->setValue(bar->maximum());
    QCOMPARE(view->visible_row_starts(), last_page);
    view->viewport()->repaint();
    // Value and maximum are both read again after the paint: if measuring the end changed the
    // maximum, the value has to have gone along with it.
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->pageStep(), int(last_page.size()));
}

void TestTextView::keyboard_selection_copies_the_exact_text() {
    // Offsets used below: the second line starts at 12, after CR LF, the third at 24, the emoji
    // takes units 30 and 31, and the text ends at 36.
    const QString text = QStringLiteral("first line\r\nsecond line\nthird \U0001F600 end");
    const auto view = shown_view(text);
    view->setFocus();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    QTest::keyClick(view.get(), Qt::Key_Right);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selected_text(), QStringLiteral("ir"));
    // The caret goes from column 3 of the first line to column 3 of the second, from 3 to 15, and
    // the copied text has to keep the CR LF in between as it was.
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view->selected_text(), QStringLiteral("irst line\r\nsec"));
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("irst line\r\nsec"));

    // A line end and a surrogate pair are one step each.
    QTest::keyClick(view.get(), Qt::Key_End);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selected_text(), QStringLiteral("\n"));
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    // Five steps from 36 reach 30: four characters of " end" and one step over both units of the
    // emoji. The anchor stays at 36, so the Home keys that follow widen the same selection.
    for (int k = 0; k < 5; ++k) {
        QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    }
    QCOMPARE(view->selected_text(), QStringLiteral("\U0001F600 end"));
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(view->selected_text(), QStringLiteral("third \U0001F600 end"));
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view->selected_text(), text);

    QTest::keyClick(view.get(), Qt::Key_Right);
    QCOMPARE(view->selected_text(), QString());
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view->selected_text(), text);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), text);
    QTest::keyClick(view.get(), Qt::Key_X);  // read-only: typing changes nothing
    QCOMPARE(view->text(), text);
}

void TestTextView::mouse_selects_and_context_menu_copies() {
    const QString text = QStringLiteral("alpha beta gamma\ndelta epsilon\nzeta");
    const auto view = shown_view(text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    QWidget* surface = view->viewport();
    // Offset 6 is the start of "beta". The second line starts at 17, so the drag to 20 takes in
    // "del"; the third starts at 31, and the click with Shift at 33 keeps the anchor at 6 and
    // reaches "ze".
    QTest::mousePress(surface, Qt::LeftButton, {}, point_of(*view, 6));
    QTest::mouseMove(surface, point_of(*view, 20));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, point_of(*view, 20));
    QCOMPARE(view->selected_text(), QStringLiteral("beta gamma\ndel"));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, point_of(*view, 33));
    QCOMPARE(view->selected_text(), QStringLiteral("beta gamma\ndelta epsilon\nze"));

    trigger_context_action(*view, QStringLiteral("&Copy"));
    QCOMPARE(clipboard->text(), QStringLiteral("beta gamma\ndelta epsilon\nze"));

    QTest::mouseDClick(surface, Qt::LeftButton, {}, point_of(*view, 25));
    QCOMPARE(view->selected_text(), QStringLiteral("epsilon"));

    trigger_context_action(*view, QStringLiteral("Select All"));
    QCOMPARE(view->selected_text(), text);
}

void TestTextView::scroll_bars_follow_the_view_both_ways() {
    QString text;
    std::vector<qsizetype> line_starts;
    for (int k = 0; k < 1000; ++k) {
        line_starts.push_back(text.size());
        text += QStringLiteral("line %1\n").arg(k);
    }
    const auto view = shown_view(text);
    view->setFocus();
    QScrollBar* bar = view->verticalScrollBar();
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const int page = bar->pageStep();
    QCOMPARE(page, int(view->visible_row_starts().size()));
    QCOMPARE(bar->maximum(), 1001 - page);  // one row per line, and the empty last line

    bar->setValue(123);
    QCOMPARE(view->visible_row_starts().front(), line_starts[123]);
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), page);
    QCOMPARE(view->visible_row_starts().front(), line_starts[page]);
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);
    // At the top, Page Up still takes the caret a page up: to the first row.
    view->set_selection(line_starts[3], line_starts[3]);
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    QCOMPARE(view->caret_position(), 0);

    // An angle of 120 eighths of a degree is one notch of a common mouse wheel, negative for
    // turning towards the user, and should scroll by the number of lines set for the application.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), {},
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(bar->value(), QApplication::wheelScrollLines());
    QCOMPARE(view->visible_row_starts().front(), line_starts[QApplication::wheelScrollLines()]);

    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->visible_row_starts().back(), text.size());
    // Moving the caret out of view brings it back, on the bottom row.
    QTest::keyClick(view.get(), Qt::Key_Up);
    bar->setValue(0);
    QTest::keyClick(view.get(), Qt::Key_Left);
    QCOMPARE(view->caret_position(), line_starts[999] - 1);
    QCOMPARE(view->visible_row_starts().back(), line_starts[998]);
}

void TestTextView::hex_view_scrolls_sideways_and_does_not_wrap() {
    const QString long_line = QString(300, u'h') + u'|';
    const auto view =
        shown_view(QStringLiteral("short\n") + long_line + u'\n', TextView::Wrap::none);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Without wrapping there is one row per line: "short" at 0, the 301 characters from 6, and the
    // empty last line after the line feed at 307, hence at 308.
    QCOMPARE(view->visible_row_starts(), (std::vector<qsizetype>{0, 6, 6 + long_line.size() + 1}));
    QCOMPARE(view->row_count(), 3);
    QScrollBar* bar = view->horizontalScrollBar();
    const qreal width_of_char = QFontMetricsF(view->font()).horizontalAdvance(u'h');
    // The bar has to reach far enough to show the end of the longest line. The bound counts the
    // closing bar character as wide as an h, which holds for a font of fixed width.
    QVERIFY(bar->maximum() >= 301 * width_of_char - view->viewport()->width());
    QVERIFY(view->position_rect(6 + 300).isEmpty());  // the bar is beyond the right edge

    view->setFocus();
    view->set_selection(6, 6);
    // The caret goes to 307, behind the last character, and the view has to scroll sideways by
    // itself to show it.
    QTest::keyClick(view.get(), Qt::Key_End);
    QCOMPARE(view->caret_position(), 6 + long_line.size());
    QVERIFY(bar->value() > 0);
    QVERIFY(!view->position_rect(6 + 300).isEmpty());
    bar->setValue(0);
    QVERIFY(view->position_rect(6 + 300).isEmpty());
}

void TestTextView::clear_and_set_text_start_afresh() {
    const QString text = QStringLiteral("some line\n").repeated(500);
    const auto view = shown_view(text);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(view->verticalScrollBar()->value() > 0);

    // The very same text is set again, so a view that skipped equal texts would keep the old
    // scroll position, selection and caret and fail here.
    view->set_text(text);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->selected_text(), QString());
    QCOMPARE(view->caret_position(), 0);
    QCOMPARE(view->visible_row_starts().front(), 0);

    // Everything is selected first, so a selection or caret left over from the old text would lie
    // beyond the end of the empty one and be noticed.
    view->select_all();
    view->clear();
    QCOMPARE(view->text(), QString());
    QCOMPARE(view->selected_text(), QString());
    QCOMPARE(view->row_count(), 1);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view->visible_row_starts(), std::vector<qsizetype>{0});
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);  // nothing to move over
    QCOMPARE(view->caret_position(), 0);
}

void TestTextView::accessible_as_a_read_only_plain_text_edit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection_from");
    QTest::addColumn<int>("selection_to");
    QTest::newRow("lines") << QStringLiteral("first line\nsecond line\n") << 3 << 15;
    QTest::newRow("caret only") << QStringLiteral("abc def") << 4 << 4;
    // The emoji takes units 3 and 4 and the accent is unit 7, so the selection from 1 to 9 spans a
    // surrogate pair and a combining mark and ends where the Hebrew word starts.
    QTest::newRow("CJK, emoji and combining marks")
        << QStringLiteral(u"漢字 😀 e\u0301 שלום\n") << 1 << 9;
    QTest::newRow("empty") << QString() << 0 << 0;
}

void TestTextView::accessible_as_a_read_only_plain_text_edit() {
    QFETCH(QString, text);
    QFETCH(int, selection_from);
    QFETCH(int, selection_to);
    const auto view = shown_view(text);
    view->set_selection(selection_from, selection_to);
    // The reference holds the same text and selection. The texts in the table use plain LF only,
    // since QPlainTextEdit turns CR LF into a single paragraph break and the offsets would no
    // longer agree.
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setPlainText(text);
    QTextCursor cursor(edit.document());
    // The first call sets anchor and caret together, the second moves only the caret; this gives
    // the selection the same direction as in the view.
    cursor.setPosition(selection_from);
    cursor.setPosition(selection_to, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);

    QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(view.get());
    QAccessibleInterface* theirs = QAccessible::queryAccessibleInterface(&edit);
    QVERIFY(ours && ours->textInterface());
    QCOMPARE(ours->role(), theirs->role());
    QCOMPARE(ours->state().readOnly, theirs->state().readOnly);
    QCOMPARE(ours->state().editable, theirs->state().editable);
    QCOMPARE(ours->state().multiLine, theirs->state().multiLine);
    QAccessibleTextInterface* ours_text = ours->textInterface();
    QAccessibleTextInterface* theirs_text = theirs->textInterface();
    QCOMPARE(ours_text->characterCount(), theirs_text->characterCount());
    QCOMPARE(ours_text->text(0, ours_text->characterCount()),
             theirs_text->text(0, theirs_text->characterCount()));
    QCOMPARE(ours->text(QAccessible::Value), theirs->text(QAccessible::Value));
    QCOMPARE(ours_text->cursorPosition(), theirs_text->cursorPosition());
    QCOMPARE(ours_text->selectionCount(), theirs_text->selectionCount());
    // The two sides start from different values, so if neither call wrote its results the
    // comparison would fail and not pass by accident.
    int ours_from = -1, ours_to = -1, theirs_from = -2, theirs_to = -2;
    ours_text->selection(0, &ours_from, &ours_to);
    theirs_text->selection(0, &theirs_from, &theirs_to);
    QCOMPARE(std::pair(ours_from, ours_to), std::pair(theirs_from, theirs_to));
    // Every third offset is enough to meet the special cases: in the mixed text, 3 is the start of
    // the emoji and 6 is the letter that carries the accent. An empty text skips the loop.
    for (int offset = 0; offset < ours_text->characterCount(); offset += 3) {
        int ours_start = -1, ours_end = -1, theirs_start = -2, theirs_end = -2;
        QCOMPARE(ours_text->textAtOffset(offset, QAccessible::CharBoundary, &ours_start, &ours_end),
                 theirs_text->textAtOffset(offset, QAccessible::CharBoundary, &theirs_start,
                                           &theirs_end));
        QCOMPARE(std::pair(ours_start, ours_end), std::pair(theirs_start, theirs_end));
    }
    // Selecting through the interface selects in the view.
    ours_text->setSelection(0, 0, ours_text->characterCount());
    QCOMPARE(view->selected_text(), text);
}

// Supplies main with the QApplication that the widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTextView)
#include "test_text_view.moc"
