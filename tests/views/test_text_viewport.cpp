#include <QtTest>

#include "views/text_viewport.h"

Q_DECLARE_METATYPE(TextViewport::Wrap)

namespace {

// Rows and what is in view at a size the test sets, without a widget.
struct Viewport {
    explicit Viewport(TextViewport::Wrap wrap = TextViewport::Wrap::word_or_anywhere)
        : model(wrap, QFont(QStringLiteral("Courier"), 10), [this] { return size; }) {}

    void show(const QString& text, bool shown = true) {
        model.set_content(TextViewport::make_content(text, model.shape()), shown);
    }
    void resize(QSize to) {
        size = to;
        model.resized();
    }

    QSize size{640, 420};
    TextViewport model;
};

// `count` lines "line N", one row each at the test's width, and where each starts.
std::pair<QString, std::vector<qsizetype>> numbered_lines(int from, int count) {
    QString text;
    std::vector<qsizetype> starts;
    for (int k = from; k < from + count; ++k) {
        starts.push_back(text.size());
        text += QStringLiteral("line %1\n").arg(k, 4, 10, QLatin1Char('0'));
    }
    starts.push_back(text.size());  // the empty last line
    return {text, starts};
}

}  // namespace

class TestTextViewport : public QObject {
    Q_OBJECT
private slots:
    void a_new_text_shows_its_start_its_end_or_the_row_read_data();
    void a_new_text_shows_its_start_its_end_or_the_row_read();
    void a_hidden_view_lays_out_its_end_only_when_shown();
    void a_new_size_keeps_the_top_row_or_the_end_in_view();
    void positions_scroll_into_view_both_ways();
    void a_double_click_takes_the_word_data();
    void a_double_click_takes_the_word();
};

void TestTextViewport::a_new_text_shows_its_start_its_end_or_the_row_read_data() {
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("scrolled");   // rows up from the end before the new text
    QTest::addColumn<QString>("shown");  // start, end or kept
    QTest::newRow("not following, at the end") << false << 0 << "start";
    QTest::newRow("not following, scrolled up") << false << 30 << "start";
    QTest::newRow("following, at the end") << true << 0 << "end";
    QTest::newRow("following, scrolled up") << true << 30 << "kept";
}

// Off, a refill starts at the first line; following, a view at the end shows the new end and
// one scrolled up keeps the text at its top (the caret there) while the buffer moves on.
void TestTextViewport::a_new_text_shows_its_start_its_end_or_the_row_read() {
    QFETCH(bool, follow);
    QFETCH(int, scrolled);
    QFETCH(QString, shown);
    Viewport view;
    const auto [before, before_starts] = numbered_lines(1, 400);
    view.show(before);
    view.model.set_follow_end(true);
    QVERIFY(view.model.at_end());
    QCOMPARE(view.model.visible_row_starts().back(), before.size());
    view.model.scroll_rows(-scrolled);
    if (!follow) {
        view.model.set_follow_end(false);
    }
    const qsizetype read = view.model.visible_row_starts().front();

    // The buffer lost its first ten lines and gained twenty.
    const QString after = before.mid(before_starts[10]) + numbered_lines(401, 20).first;
    view.show(after);
    const std::vector<qsizetype> rows = view.model.visible_row_starts();
    if (shown == QLatin1String("start")) {
        QCOMPARE(rows.front(), 0);
        QCOMPARE(view.model.caret_position(), 0);
        QCOMPARE(view.model.bars().vertical_value, 0);
    } else if (shown == QLatin1String("end")) {
        QVERIFY(view.model.at_end());
        QCOMPARE(rows.back(), after.size());
        QCOMPARE(view.model.caret_position(), after.size());
        QCOMPARE(view.model.bars().vertical_value, view.model.bars().vertical_maximum);
    } else {
        QVERIFY(!view.model.at_end());
        QCOMPARE(rows.front(), read);
        QCOMPARE(view.model.caret_position(), read);
    }
    QCOMPARE(view.model.selected_text(), QString());
}

// Following, a refill of a view nobody sees lays nothing out for its end; shown, it is there.
void TestTextViewport::a_hidden_view_lays_out_its_end_only_when_shown() {
    Viewport view;
    view.model.set_follow_end(true);
    const auto [text, starts] = numbered_lines(1, 5000);
    view.show(text, false);
    QCOMPARE(view.model.rows_laid_out(), 0);
    QVERIFY(view.model.at_end());
    QCOMPARE(view.model.rows_laid_out(), 0);

    QCOMPARE(view.model.visible_row_starts().back(), starts.back());
    QVERIFY(view.model.rows_laid_out() > 0);
    QCOMPARE(view.model.caret_position(), text.size());
}

// Narrower, lines wrap into more rows: the row that was at the top is still there, and a view
// that showed the end shows the new end.
void TestTextViewport::a_new_size_keeps_the_top_row_or_the_end_in_view() {
    Viewport view;
    const QString line = QStringLiteral("words that wrap ").repeated(20) + u'\n';
    const QString text = line.repeated(60);
    view.show(text);
    view.model.scroll_rows(40);
    const std::vector<qsizetype> wide = view.model.visible_row_starts();
    QVERIFY(wide.front() > 0);

    view.resize(QSize(300, 420));
    const std::vector<qsizetype> narrow = view.model.visible_row_starts();
    QVERIFY(narrow.size() > 1);
    QVERIFY2(narrow[0] <= wide[0] && wide[0] < narrow[1],
             qPrintable(
                 QStringLiteral("%1 not in [%2, %3)").arg(wide[0]).arg(narrow[0]).arg(narrow[1])));
    QVERIFY(view.model.row_count() > 60 * 4);

    view.model.set_follow_end(true);
    view.resize(QSize(200, 300));
    QVERIFY(view.model.at_end());
    QCOMPARE(view.model.visible_row_starts().back(), text.size());
    const TextViewport::Bars bars = view.model.bars();
    QCOMPARE(bars.vertical_value, bars.vertical_maximum);
    QCOMPARE(bars.vertical_maximum + bars.vertical_page, view.model.row_count());
}

// A position below the view comes up to the bottom row, one in view moves nothing; without
// wrapping, one past the right edge gives the scroll value that shows it, and is then where
// the mouse finds it.
void TestTextViewport::positions_scroll_into_view_both_ways() {
    Viewport lines;
    const auto [text, starts] = numbered_lines(1, 300);
    lines.show(text);
    QVERIFY(lines.model.scroll_into_view(starts[100]));
    QCOMPARE(lines.model.visible_row_starts().back(), starts[100]);
    QVERIFY(!lines.model.scroll_into_view(starts[100] + 3));
    QVERIFY(lines.model.scroll_into_view(starts[101]));  // the row just below
    QCOMPARE(lines.model.visible_row_starts().back(), starts[101]);
    QVERIFY(lines.model.scroll_into_view(starts[2]));
    QCOMPARE(lines.model.visible_row_starts().front(), starts[2]);
    QCOMPARE(lines.model.x_to_show(starts[2] + 3), std::nullopt);  // rows wrap: never sideways

    Viewport hex(TextViewport::Wrap::none);
    const QString long_line = QString(300, u'h') + u'|';
    hex.show(QStringLiteral("short\n") + long_line + u'\n');
    const qsizetype bar = 6 + 300;
    QVERIFY(hex.model.position_rect(bar).isEmpty());
    const std::optional<int> x = hex.model.x_to_show(bar);
    QVERIFY(x && *x > 0);
    QVERIFY(*x <= hex.model.bars().horizontal_maximum);
    hex.model.set_x_offset(*x);
    const QRect rect = hex.model.position_rect(bar);
    QVERIFY(!rect.isEmpty());
    QCOMPARE(hex.model.position_at(QPointF(rect.left(), rect.center().y())), bar);
    QCOMPARE(hex.model.x_to_show(6), 0);  // the line's start is left of the view now
}

void TestTextViewport::a_double_click_takes_the_word_data() {
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<QString>("word");
    QTest::newRow("inside a word") << qsizetype(8) << "beta";
    QTest::newRow("at a word's start") << qsizetype(6) << "beta";
    QTest::newRow("the first word") << qsizetype(0) << "alpha";
    QTest::newRow("punctuation") << qsizetype(10) << ",";
    QTest::newRow("the last word, at its end") << qsizetype(17) << "";
    QTest::newRow("on the next line") << qsizetype(19) << "delta";
}

void TestTextViewport::a_double_click_takes_the_word() {
    QFETCH(qsizetype, position);
    QFETCH(QString, word);
    Viewport view;
    const QString text = QStringLiteral("alpha beta, gamma\ndelta");
    view.show(text);
    const auto [start, end] = view.model.word_at(position);
    QCOMPARE(text.mid(start, end - start), word);
    QVERIFY(start <= position && position <= end);
}

QTEST_MAIN(TestTextViewport)
#include "test_text_viewport.moc"
