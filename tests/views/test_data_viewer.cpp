#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>
#include <array>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "support/manual_clock.h"
#include "views/data_viewer.h"
#include "views/font_warnings.h"
#include "views/search_bar.h"
#include "views/utf8_text.h"

namespace {

// The data viewer alone, on a capture state of its own, shown on the offscreen platform.
struct Viewer {
    explicit Viewer(const QByteArray& received = {}) {
        receive(received);
        viewer.resize(640, 480);
        viewer.show();
    }
    void receive(const QByteArray& bytes) { capture.ingest(byte_span(bytes)); }
    // Waits for the search under way, as the event loop delivers it.
    void searched() {
        QVERIFY(QTest::qWaitFor([&] { return !viewer.search_bar->searching(); }));
    }
    QString search_status() const { return viewer.search_bar->status_label->text(); }
    // A tick's refill, waited for as the event loop would deliver it.
    void refill() {
        viewer.start_refresh();
        QVERIFY(QTest::qWaitFor([&] { return viewer.finish_refresh(); }));
    }

    ManualClock clock;
    CaptureState capture{clock};
    DataViewer viewer{capture};
};

QString hex_byte(char byte) {
    return QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
}

// Lines "line 0001" and on, `count` of them from `first`, as a device logs.
QByteArray log_lines(int first, int count) {
    QByteArray bytes;
    for (int k = first; k < first + count; ++k) {
        bytes.append(QStringLiteral("line %1\n").arg(k, 4, 10, QLatin1Char('0')).toLatin1());
    }
    return bytes;
}

// Whether `view` shows the row where `needle` last starts in its text.
bool shows_last(TextView* view, const QString& needle) {
    const std::vector<qsizetype> rows = view->visible_row_starts();
    return std::find(rows.begin(), rows.end(), view->text().lastIndexOf(needle)) != rows.end();
}

// What `view` marks, line by line as it draws them: the text of each mark, "*" before the
// current match's.
QStringList marked(TextView* view) {
    QStringList marks;
    const QString& text = view->text();
    for (qsizetype line = 0; line <= text.size();) {
        qsizetype end = text.indexOf(u'\n', line);
        end = end < 0 ? text.size() : end;
        for (const TextView::Mark& mark : view->marks_between(line, end)) {
            marks << (mark.current ? QStringLiteral("*") : QString()) +
                         text.mid(mark.start, mark.length);
        }
        line = end + 1;
    }
    return marks;
}

// 400 lines of a log, "mark" at the end of lines 130, 260 and 390.
QByteArray marked_log(int first = 1, int count = 400) {
    QByteArray bytes;
    for (int k = first; k < first + count; ++k) {
        bytes.append(QStringLiteral("line %1%2\n")
                         .arg(k, 4, 10, QLatin1Char('0'))
                         .arg(k % 130 == 0 ? QStringLiteral(" mark") : QString())
                         .toLatin1());
    }
    return bytes;
}

QWidget* named(QWidget& parent, const QString& name) {
    for (QWidget* child : parent.findChildren<QWidget*>()) {
        if (child->accessibleName() == name && child->isVisible()) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

Q_DECLARE_METATYPE(SearchMode)

class TestDataViewer : public QObject {
    Q_OBJECT
private slots:
    // First: Qt warns about a font only the first time it loads it in a process.
    void loading_the_fonts_warns_of_nothing();
    void shaping_warnings_are_dropped_and_no_other();
    void raw_view_replaces_each_maximal_subpart_data();
    void raw_view_replaces_each_maximal_subpart();
    void hex_view_shows_the_newest_bytes_raw_view_all();
    void clear_raw_data_empties_the_raw_view_only();
    void clear_views_empties_both_at_once();
    void clearing_drops_a_refresh_under_way_data();
    void clearing_drops_a_refresh_under_way();
    void an_unchanged_buffer_is_not_refilled();
    void a_refill_shows_the_copy_it_started_from();
    void refill_of_one_long_line_lays_out_the_rows_in_view();
    void fonts_and_wrapping();
    void follow_newest_shows_the_end_of_each_view();
    void scrolling_up_pauses_following_until_back_at_the_end();
    void without_follow_newest_each_refill_starts_at_the_first_line();
    void search_finds_each_pattern_in_each_tab_data();
    void search_finds_each_pattern_in_each_tab();
    void find_keys_step_through_the_matches();
    void the_search_follows_the_buffer_and_the_tab();
    void a_new_pattern_or_closing_drops_the_search_under_way();
    void whole_buffer_shows_stream_offsets();
};

namespace {

QStringList warnings;

void collect_warning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        warnings.append(message);
    }
}

}  // namespace

// The raw view loads the fallback fonts while idle once text beyond ASCII first comes, not for
// plain text, with no warning about fonts Qt cannot shape a script with (with the fonts the set-up
// installs, hundreds of them).
void TestDataViewer::loading_the_fonts_warns_of_nothing() {
    const QtMessageHandler before = qInstallMessageHandler(collect_warning);
    {
        Viewer w("boot: ok\r\n");
        w.refill();
        QVERIFY(!w.viewer.raw_text->preloading_fonts());
        w.receive("caf\xc3\xa9\r\n");
        w.refill();
        QVERIFY(w.viewer.raw_text->preloading_fonts());
        QTRY_VERIFY_WITH_TIMEOUT(!w.viewer.raw_text->preloading_fonts(), 60000);
    }
    qInstallMessageHandler(before);
    const QStringList about_fonts = warnings.filter(QStringLiteral("OpenType"));
    QVERIFY2(about_fonts.isEmpty(), qPrintable(QStringLiteral("%1 warnings, the first: %2")
                                                   .arg(about_fonts.size())
                                                   .arg(about_fonts.value(0))));
}

// Stray bytes of scripts no installed font shapes make Qt warn once per font; those lines alone
// are dropped, and every other warning still reaches the handler before.
void TestDataViewer::shaping_warnings_are_dropped_and_no_other() {
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(collect_warning);
    drop_missing_shaping_warnings();
    // As Qt words it, indented.
    qWarning("  OpenType support missing for \"DejaVu Sans Mono\", script 9");
    qWarning("Cannot save the file: OpenType support missing for \"X\", script 9");
    qCritical("OpenType support missing for \"Y\", script 10");
    qInstallMessageHandler(before);
    QCOMPARE(warnings, QStringList({
                           "Cannot save the file: OpenType support missing for \"X\", script 9",
                           "OpenType support missing for \"Y\", script 10",
                       }));
}

void TestDataViewer::raw_view_replaces_each_maximal_subpart_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("start of a JPEG") << QByteArray("\xFF\xD8\xFF\xE0") << QString(4, QChar(0xFFFD));
    QTest::newRow("cut three-byte sequence") << QByteArray(
                                                    "\xE2\x82"
                                                    "A")
                                             << QString(QChar(0xFFFD)) + u'A';
    QTest::newRow("text with a euro sign and lines")
        << QByteArray("frame 1\n\xE2\x82\xAC 5\n") << QStringLiteral("frame 1\n€ 5\n");
}

void TestDataViewer::raw_view_replaces_each_maximal_subpart() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    Viewer w(bytes);
    w.refill();
    QCOMPARE(w.viewer.raw_text->text(), text);
}

void TestDataViewer::hex_view_shows_the_newest_bytes_raw_view_all() {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.append(char(' ' + i % 95));  // printable, so the raw view shows them as they are
    }
    Viewer w(bytes);
    w.refill();

    QCOMPARE(w.viewer.raw_text->text(), QString::fromLatin1(bytes));
    const QStringList lines =
        w.viewer.hex_text->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 128);
    // Offsets count from the first byte shown, byte 952 of the 3,000.
    QVERIFY(lines.first().startsWith(QStringLiteral("00000000  ") + hex_byte(bytes[952]) + u' ' +
                                     hex_byte(bytes[953]) + u' '));
    QVERIFY(lines.last().startsWith(QStringLiteral("000007f0  ") + hex_byte(bytes[2984]) + u' '));
    QVERIFY(lines.last().endsWith(QString::fromLatin1(bytes.right(16)) + u'|'));
}

void TestDataViewer::clear_raw_data_empties_the_raw_view_only() {
    Viewer w(QByteArray("hello camera"));
    w.refill();
    const QString hex = w.viewer.hex_text->text();
    QVERIFY(!hex.isEmpty());

    QPushButton* clear_raw = w.viewer.findChild<QPushButton*>();
    QCOMPARE(clear_raw->text(), QStringLiteral("Clear Raw Data"));
    clear_raw->click();
    QVERIFY(w.viewer.raw_text->text().isEmpty());
    QCOMPARE(w.viewer.hex_text->text(), hex);
    QCOMPARE(w.capture.raw_copy(), QByteArray("hello camera"));
    QCOMPARE(w.capture.stats().total_bytes, std::uint64_t{12});

    w.refill();  // the next tick
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("hello camera"));
}

void TestDataViewer::clear_views_empties_both_at_once() {
    Viewer w(QByteArray("hello camera"));
    w.refill();
    w.viewer.clear_views();
    QVERIFY(w.viewer.raw_text->text().isEmpty());
    QVERIFY(w.viewer.hex_text->text().isEmpty());

    w.refill();  // the buffer as it was, shown again
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("hello camera"));
    QVERIFY(w.viewer.hex_text->text().startsWith(QStringLiteral("00000000  68 65 6c 6c 6f")));
}

void TestDataViewer::clearing_drops_a_refresh_under_way_data() {
    QTest::addColumn<bool>("both");
    QTest::newRow("Clear") << true;
    QTest::newRow("Clear Raw Data") << false;
}

void TestDataViewer::clearing_drops_a_refresh_under_way() {
    QFETCH(bool, both);
    Viewer w(QByteArray("old bytes"));
    w.viewer.start_refresh();
    // The worker's result waits for this thread, which empties the views first.
    if (both) {
        w.viewer.clear_views();
    } else {
        w.viewer.findChild<QPushButton*>()->click();
    }
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.finish_refresh(); }));
    QVERIFY(w.viewer.raw_text->text().isEmpty());
    QVERIFY(w.viewer.hex_text->text().isEmpty());
}

void TestDataViewer::an_unchanged_buffer_is_not_refilled() {
    Viewer w(QByteArray("first"));
    w.refill();
    // Marks that only a refill would replace.
    w.viewer.raw_text->set_text(QStringLiteral("raw mark"));
    w.viewer.hex_text->set_text(QStringLiteral("hex mark"));
    w.refill();
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("raw mark"));
    QCOMPARE(w.viewer.hex_text->text(), QStringLiteral("hex mark"));

    // New bytes without a tick, as with Auto Refresh off: the views keep what they show.
    w.receive(QByteArray(" second"));
    QTest::qWait(50);
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("raw mark"));
    w.refill();
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("first second"));
    QVERIFY(w.viewer.hex_text->text().startsWith(QStringLiteral("00000000  66 69 72 73 74")));
}

void TestDataViewer::a_refill_shows_the_copy_it_started_from() {
    Viewer w(QByteArray("one"));
    w.viewer.start_refresh();
    w.receive(QByteArray(" two"));  // arrives while the worker decodes
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.finish_refresh(); }));
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("one"));
    QCOMPARE(w.viewer.hex_text->text().count(QLatin1Char('\n')), 1);
    QVERIFY(w.viewer.hex_text->text().endsWith(QStringLiteral("|one|\n")));

    w.refill();  // the next tick catches up
    QCOMPARE(w.viewer.raw_text->text(), QStringLiteral("one two"));
}

void TestDataViewer::refill_of_one_long_line_lays_out_the_rows_in_view() {
    // A full buffer without a line feed once hung the window laying the whole line out.
    const QByteArray bytes(qsizetype(max_buffer_size), 'a');
    Viewer w(bytes);
    w.refill();
    QVERIFY(QTest::qWaitForWindowExposed(&w.viewer));
    w.viewer.raw_text->set_selection(500000, 500002);  // scrolled far down, a selection
    QVERIFY(w.viewer.raw_text->visible_row_starts().front() > 0);
    w.receive(QByteArray("b"));
    w.refill();
    w.viewer.raw_text->viewport()->repaint();

    QCOMPARE(w.viewer.raw_text->text(), raw_view_text(w.capture.raw_copy()));
    QCOMPARE(w.viewer.raw_text->selection_end(), 0);  // from the first line, nothing selected
    QCOMPARE(w.viewer.raw_text->visible_row_starts().front(), 0);
    QVERIFY(w.viewer.raw_text->row_count() > 10000);
    QVERIFY2(w.viewer.raw_text->rows_laid_out() < 200,
             QByteArray::number(w.viewer.raw_text->rows_laid_out()).constData());
}

void TestDataViewer::fonts_and_wrapping() {
    Viewer w;
    for (TextView* view : {w.viewer.raw_text, w.viewer.hex_text}) {
        QCOMPARE(view->font().family(), QStringLiteral("Courier"));
        QCOMPARE(view->font().pointSize(), 10);
    }
    QCOMPARE(w.viewer.raw_text->shape().wrap, TextView::Wrap::word_or_anywhere);
    QCOMPARE(w.viewer.hex_text->shape().wrap, TextView::Wrap::none);
}

void TestDataViewer::follow_newest_shows_the_end_of_each_view() {
    Viewer w(log_lines(1, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&w.viewer));
    QCheckBox* follow = w.viewer.follow_newest_btn;
    QCOMPARE(follow->text(), QStringLiteral("Follow Newest"));
    QVERIFY(!follow->isChecked());
    w.refill();
    QVERIFY(!shows_last(w.viewer.raw_text, "line 0400"));
    follow->setChecked(true);  // at once, without a refill
    QVERIFY(shows_last(w.viewer.raw_text, "line 0400"));

    // Refilled with either tab in front, each view shows its end once its tab is shown.
    for (int refill = 0; refill < 4; ++refill) {
        w.viewer.data_tabs->setCurrentIndex(refill % 2);
        w.receive(log_lines(401 + refill * 50, 50));
        w.refill();
        const QString newest =
            QStringLiteral("line %1").arg(450 + refill * 50, 4, 10, QLatin1Char('0'));
        for (int tab : {refill % 2, 1 - refill % 2}) {
            w.viewer.data_tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            QVERIFY2(shows_last(w.viewer.raw_text, newest) || tab == 1, qPrintable(newest));
            QVERIFY(shows_last(w.viewer.hex_text, "000007f0") || tab == 0);
        }
    }
    // A smaller window still shows the end.
    w.viewer.resize(500, 300);
    QCoreApplication::processEvents();
    QVERIFY(w.viewer.raw_text->at_end());
    QVERIFY(w.viewer.hex_text->at_end());
}

void TestDataViewer::scrolling_up_pauses_following_until_back_at_the_end() {
    Viewer w(log_lines(1, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&w.viewer));
    w.viewer.follow_newest_btn->setChecked(true);
    w.refill();
    TextView* raw = w.viewer.raw_text;
    QScrollBar* bar = raw->verticalScrollBar();
    bar->setValue(bar->value() - 30);
    const qsizetype reading = raw->visible_row_starts().front();

    w.receive(log_lines(401, 20));
    w.refill();
    QCOMPARE(raw->visible_row_starts().front(), reading);
    QVERIFY(!raw->at_end());
    QVERIFY(!shows_last(raw, "line 0420"));

    bar->setValue(bar->maximum());  // back at the end
    w.receive(log_lines(421, 20));
    w.refill();
    QVERIFY(shows_last(raw, "line 0440"));
    QCOMPARE(raw->caret_position(), raw->text().size());

    // By keyboard, too: up a page pauses, Control+End resumes.
    raw->setFocus();
    QTest::keyClick(raw, Qt::Key_PageUp);
    w.receive(log_lines(441, 20));
    w.refill();
    QVERIFY(!shows_last(raw, "line 0460"));
    QTest::keyClick(raw, Qt::Key_End, Qt::ControlModifier);
    w.receive(log_lines(461, 20));
    w.refill();
    QVERIFY(shows_last(raw, "line 0480"));
}

// Off, as at start: each refill starts at the first line, wherever the view was.
void TestDataViewer::without_follow_newest_each_refill_starts_at_the_first_line() {
    Viewer w(log_lines(1, 400));
    QVERIFY(QTest::qWaitForWindowExposed(&w.viewer));
    w.viewer.follow_newest_btn->setChecked(true);
    w.refill();
    w.viewer.follow_newest_btn->setChecked(false);
    QVERIFY(w.viewer.raw_text->at_end());  // nothing moves until the next refill
    w.receive(log_lines(401, 10));
    w.refill();
    for (TextView* view : {w.viewer.raw_text, w.viewer.hex_text}) {
        QCOMPARE(view->visible_row_starts().front(), 0);
        QCOMPARE(view->caret_position(), 0);
    }
}

void TestDataViewer::search_finds_each_pattern_in_each_tab_data() {
    QTest::addColumn<int>("tab");  // 0 Raw Data, 1 Hex, 2 Console
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<SearchMode>("mode");
    QTest::addColumn<bool>("match_case");
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<QString>("status");

    const QByteArrayList camera{"Camera: OK\nca", "mera: ok\n"};
    QTest::newRow("raw: text ignores case, across reads")
        << 0 << camera << "CAMERA" << SearchMode::text << false << QStringList{"*Camera", "camera"}
        << "1 of 2";
    QTest::newRow("raw: match case") << 0 << camera << "camera" << SearchMode::text << true
                                     << QStringList{"*camera"} << "1 of 1";
    QTest::newRow("raw: expression across a line's end")
        << 0 << QByteArrayList{"boot o", "k\nframe 1\n"} << "ok\\s+frame"
        << SearchMode::regular_expression << false << QStringList{"*ok", "*frame"} << "1 of 1";
    QTest::newRow("raw: hex bytes on their replacement characters")
        << 0 << QByteArrayList{"ab\xFF", "\xD8\xFF\xE0"} << "ff d8 FF" << SearchMode::hex_bytes
        << false << QStringList{"*" + QString(3, QChar(0xFFFD))} << "1 of 1";
    QTest::newRow("raw: none") << 0 << camera << "frame" << SearchMode::text << false
                               << QStringList{} << "No matches";
    // Bytes 14 and 15 end the dump's first line.
    const QByteArrayList jfif{QByteArray(14, 'x') + "JF", QByteArray("IF\0jfif", 7)};
    QTest::newRow("hex: bytes spanning two reads and two lines")
        << 1 << QByteArrayList{QByteArray(14, 'x') + "\xFF", "\xD8\xFF\xE0"} << "FFD8ff"
        << SearchMode::hex_bytes << false << QStringList{"*ff d8", "*..", "*ff", "*."} << "1 of 1";
    QTest::newRow("hex: text across a line's end, case ignored")
        << 1 << jfif << "jfif" << SearchMode::text << false
        << QStringList{"*4a 46", "*JF", "*49 46", "*IF", "6a 66 69 66", "jfif"} << "1 of 2";
    QTest::newRow("hex: expression, match case")
        << 1 << jfif << "[a-z]F" << SearchMode::regular_expression << true << QStringList{}
        << "No matches";
    const QByteArrayList reply{"boot ok\ncamera: qual", "ity wants 1 to 100\n"};
    QTest::newRow("console: text across reads") << 2 << reply << "QUALITY" << SearchMode::text
                                                << false << QStringList{"*quality"} << "1 of 1";
    QTest::newRow("console: hex bytes in its text")
        << 2 << reply << "71 75 61 6C" << SearchMode::hex_bytes << false << QStringList{"*qual"}
        << "1 of 1";
    QTest::newRow("hex: expression")
        << 1 << jfif << "I\\x{46}\\x{00}" << SearchMode::regular_expression << false
        << QStringList{"*49 46 00", "*IF."} << "1 of 1";
}

void TestDataViewer::search_finds_each_pattern_in_each_tab() {
    QFETCH(int, tab);
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, pattern);
    QFETCH(SearchMode, mode);
    QFETCH(bool, match_case);
    QFETCH(QStringList, marks);
    QFETCH(QString, status);
    Viewer w;
    for (const QByteArray& read : reads) {
        w.receive(read);
    }
    w.refill();
    w.viewer.data_tabs->setCurrentIndex(tab);
    // The console refills while it is shown.
    w.viewer.console->start_refresh();
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.console->finish_refresh(); }));
    const std::array views{w.viewer.raw_text, w.viewer.hex_text, w.viewer.console_text};
    SearchBar* bar = w.viewer.search_bar;
    bar->open();
    bar->mode_choice->setCurrentIndex(bar->mode_choice->findData(int(mode)));
    bar->match_case_btn->setChecked(match_case);
    bar->find_field->setText(pattern);
    w.searched();
    for (std::size_t shown = 0; shown < views.size(); ++shown) {
        QCOMPARE(marked(views[shown]), int(shown) == tab ? marks : QStringList());
    }
    QCOMPARE(w.search_status(), status);
}

// Control+F opens the bar; Enter and F3 go to the next match, Shift+Enter and Shift+F3 to the one
// before, round the ends, each scrolled into view; Escape closes the bar and takes the marks away.
void TestDataViewer::find_keys_step_through_the_matches() {
    Viewer w(marked_log());
    w.refill();
    QVERIFY(QTest::qWaitForWindowActive(&w.viewer));
    SearchBar* bar = w.viewer.search_bar;
    QVERIFY(bar->isHidden());
    QTest::keyClick(w.viewer.raw_text, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    auto* field = qobject_cast<QLineEdit*>(named(w.viewer, "Find"));
    QCOMPARE(field, bar->find_field);
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "MARK");
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("1 of 3"));
    QCOMPARE(named(w.viewer, "Search status"), bar->status_label);
    QVERIFY(shows_last(w.viewer.raw_text, "line 0130"));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* status;
        const char* line;
    } steps[] = {
        {Qt::Key_F3, Qt::NoModifier, "2 of 3", "line 0260"},
        {Qt::Key_F3, Qt::ShiftModifier, "1 of 3", "line 0130"},
        {Qt::Key_F3, Qt::ShiftModifier, "3 of 3", "line 0390"},
        {Qt::Key_Return, Qt::NoModifier, "1 of 3", "line 0130"},
        {Qt::Key_Return, Qt::ShiftModifier, "3 of 3", "line 0390"},
    };
    for (const auto& step : steps) {
        QTest::keyClick(field, step.key, step.modifiers);
        QCOMPARE(w.search_status(), QString::fromLatin1(step.status));
        QVERIFY2(shows_last(w.viewer.raw_text, step.line), step.line);
        const QStringList marks = marked(w.viewer.raw_text);
        QCOMPARE(marks.size(), 3);
        QCOMPARE(marks.filter(QStringLiteral("*")).size(), 1);
    }
    QVERIFY(named(w.viewer, "Next match") != nullptr);
    QVERIFY(named(w.viewer, "Previous match") != nullptr);
    QVERIFY(named(w.viewer, "Close search") != nullptr);

    // A bad pattern says why, and marks nothing.
    bar->mode_choice->setCurrentIndex(bar->mode_choice->findData(int(SearchMode::hex_bytes)));
    QCOMPARE(named(w.viewer, "Search as"), bar->mode_choice);
    QVERIFY(marked(w.viewer.raw_text).isEmpty());
    QVERIFY2(w.search_status().startsWith(QStringLiteral("Not hex bytes")),
             qPrintable(w.search_status()));

    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(marked(w.viewer.raw_text).isEmpty());
}

// While the bar is open, a refill is searched again, the current match kept where it was; the
// tab shown is the one searched, and a text replaced otherwise than by a refill is searched anew.
void TestDataViewer::the_search_follows_the_buffer_and_the_tab() {
    Viewer w(marked_log());
    w.refill();
    SearchBar* bar = w.viewer.search_bar;
    bar->open();
    bar->find_field->setText(QStringLiteral("mark"));
    w.searched();
    bar->next_match();
    QCOMPARE(w.search_status(), QStringLiteral("2 of 3"));

    // Line 520 brings a fourth, searched with the refill: the new text comes with its marks.
    w.receive(marked_log(401, 200));
    w.refill();
    QVERIFY(!bar->searching());
    QCOMPARE(w.search_status(), QStringLiteral("2 of 4"));
    QCOMPARE(marked(w.viewer.raw_text).size(), 4);

    // A pattern changed while a refill searched the one before: the refill's matches are not
    // shown, the new pattern is searched.
    w.receive(marked_log(601, 10));
    w.viewer.start_refresh();
    bar->find_field->setText(QStringLiteral("line 0605"));
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.finish_refresh(); }));
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("1 of 1"));
    bar->find_field->setText(QStringLiteral("mark"));
    w.searched();

    // The hex view dumps the newest 2,048 bytes: only line 520's mark.
    w.viewer.data_tabs->setCurrentIndex(1);
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("1 of 1"));
    QVERIFY(marked(w.viewer.raw_text).isEmpty());
    QCOMPARE(marked(w.viewer.hex_text), QStringList({"*6d 61 72 6b", "*mark"}));
    // Clear empties the views: nothing is found in them, in their text or in their bytes.
    w.viewer.clear_views();
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("No matches"));
    w.viewer.data_tabs->setCurrentIndex(0);
    bar->mode_choice->setCurrentIndex(bar->mode_choice->findData(int(SearchMode::hex_bytes)));
    bar->find_field->setText(QStringLiteral("6d 61 72 6b"));
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("No matches"));

    // Matches a refill found while the bar closed are of no use once it is open again.
    w.receive(marked_log(611, 10));
    w.viewer.start_refresh();
    bar->close_bar();
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.finish_refresh(); }));
    bar->open();
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("1 of 4"));
    w.receive(marked_log(621, 30));  // line 650 brings a fifth
    w.viewer.update_raw_display();
    w.searched();
    QCOMPARE(w.search_status(), QStringLiteral("1 of 5"));
}

// A search still running when the pattern changes or the bar closes shows nothing of its own
// when it ends.
void TestDataViewer::a_new_pattern_or_closing_drops_the_search_under_way() {
    Viewer w(log_lines(1, int(max_buffer_size / 10)));
    w.refill();
    SearchBar* bar = w.viewer.search_bar;
    bar->open();
    bar->find_field->setText(QStringLiteral("line"));
    QVERIFY(bar->searching());
    QVERIFY2(w.search_status().startsWith(QStringLiteral("Searching… ")),
             qPrintable(w.search_status()));
    bar->find_field->setText(QStringLiteral("no such line"));
    bool old_shown = false;
    QVERIFY(QTest::qWaitFor([&] {
        old_shown = old_shown || !bar->matches().empty();
        return !bar->searching();
    }));
    QVERIFY(!old_shown);
    QCOMPARE(w.search_status(), QStringLiteral("No matches"));

    bar->find_field->setText(QStringLiteral("line"));
    QVERIFY(bar->searching());
    bar->close_bar();
    w.searched();
    QVERIFY(bar->matches().empty());
    QVERIFY(marked(w.viewer.raw_text).isEmpty());
    QVERIFY(w.search_status().isEmpty());
}

// Whole buffer dumps every byte held with its stream offset; unticked, the newest 2,048 bytes
// from 0, as the caption says.
void TestDataViewer::whole_buffer_shows_stream_offsets() {
    Viewer w;
    QByteArray bytes;
    for (std::size_t i = 0; i < max_buffer_size + 4096 + 5; ++i) {
        bytes.append(char(' ' + i % 95));
    }
    w.receive(bytes.left(70000));
    w.receive(bytes.mid(70000));
    QCheckBox* whole = w.viewer.whole_buffer_btn;
    QCOMPARE(whole->text(), QStringLiteral("Whole buffer"));
    QVERIFY(!whole->isChecked());
    QVERIFY(w.viewer.hex_caption->text().contains(QStringLiteral("newest 2,048 bytes")));
    whole->setChecked(true);
    QVERIFY(w.viewer.hex_caption->text().contains(QStringLiteral("since start or Clear")));
    w.refill();
    // The buffer holds the newest mebibyte: the first byte shown is byte 4,101 of the stream.
    const QString text = w.viewer.hex_text->text();
    QCOMPARE(text.count(u'\n'), qsizetype(max_buffer_size / 16));
    QVERIFY(text.startsWith(QStringLiteral("00001005  ") + hex_byte(bytes[4101]) + u' '));
    const qsizetype last_line = text.lastIndexOf(u'\n', text.size() - 2) + 1;
    QVERIFY(text.mid(last_line).startsWith(QStringLiteral("00100ff5  ") +
                                           hex_byte(bytes[bytes.size() - 16]) + u' '));
    // Drawn from the rows in view alone.
    w.viewer.data_tabs->setCurrentIndex(1);
    w.viewer.hex_text->viewport()->repaint();
    QVERIFY(w.viewer.hex_text->rows_laid_out() < 200);

    // After Clear the stream counts from 0 again.
    w.capture.reset();
    w.receive(bytes.left(20));
    w.refill();
    QVERIFY(w.viewer.hex_text->text().startsWith(QStringLiteral("00000000  20 21 ")));
    QVERIFY(w.viewer.hex_text->text().contains(QStringLiteral("\n00000010  30 31 ")));

    // Unticked: the newest 2,048 bytes from 0, at once.
    w.receive(bytes.mid(20, 3000));
    whole->setChecked(false);
    QVERIFY(QTest::qWaitFor([&] { return w.viewer.finish_refresh(); }));
    QVERIFY(w.viewer.hex_text->text().startsWith(QStringLiteral("00000000  ") +
                                                 hex_byte(bytes[3020 - 2048]) + u' '));
    QCOMPARE(w.viewer.hex_text->text().count(u'\n'), 128);
}

QTEST_MAIN(TestDataViewer)
#include "test_data_viewer.moc"
