/*
 * Times searches of a full receive buffer in two ways: the search function called directly, and
 * the same pattern typed into the viewer's search bar. The direct calls give the time of the work
 * itself and the expected number of matches. The run through the bar gives the longest step of the
 * GUI thread, from setting the text through each event loop pass to the final paint. Both work on
 * the same bytes, so their match counts must agree, or the bench stops. The viewer must have
 * finished its refresh and painted both tabs before any timing.
 */
#include "search_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "common/byte_view.h"
#include "device_stream.h"
#include "gui_timing.h"
#include "search/search.h"
#include "views/data_viewer.h"
#include "views/font_warnings.h"
#include "views/search_bar.h"
#include "views/utf8_text.h"

namespace {

constexpr double search_target_ms = 50;
constexpr double gui_step_target_ms = 16;

// A full buffer as the camera fills it: log lines and frames of 50 to 100 KB.
Bytes full_buffer() {
    StreamMaker maker(7);
    Bytes out;
    // Runs past the end and is then cut to size, so the last frame or log lines may be incomplete.
    while (out.size() < max_buffer_size) {
        maker.log_lines(out, out.size() + maker.uniform(2000, 40000));
        maker.frame(out, maker.uniform(50000, 100000));
    }
    out.resize(max_buffer_size);
    return out;
}

struct Pattern {
    const char* name;
    SearchQuery query;
};

}  // namespace

bool run_search_bench(int repeats) {
    // As the program does: the raw view's fonts warn of scripts they cannot shape.
    drop_missing_shaping_warnings();
    const Bytes buffer = full_buffer();
    const QByteArray bytes = to_byte_array(buffer);
    const Pattern patterns[] = {
        {"hex FF D8 FF", {QStringLiteral("FF D8 FF"), SearchMode::hex_bytes, false}},
        {"expression exposure \\d+ us",
         {QStringLiteral("exposure \\d+ us"), SearchMode::regular_expression, false}},
        {"expression [0-9a-f]{4}",
         {QStringLiteral("[0-9a-f]{4}"), SearchMode::regular_expression, false}},
        {"text RETRIES (case ignored)", {QStringLiteral("RETRIES"), SearchMode::text, false}},
    };
    // In tab order: index 0 is the raw tab's text and index 1 the hex tab's bytes. The tab number
    // below picks the subject, the tab and its name, so the three must stay in step.
    const SearchSubject subjects[] = {
        {SearchSubject::Kind::text, raw_view_text(bytes), bytes},
        {SearchSubject::Kind::bytes, {}, bytes},
    };
    const char* tab_names[] = {"raw", "hex"};

    const SystemClock clock{};
    CaptureState capture(clock);
    capture.ingest(buffer);
    DataViewer viewer(capture);
    viewer.resize(900, 700);
    viewer.show();
    viewer.whole_buffer_btn->setChecked(true);
    // The refresh ends only when finish_refresh says so; events run in between, and a search
    // started earlier could meet a view without the buffer.
    viewer.start_refresh();
    while (!viewer.finish_refresh()) {
        QApplication::processEvents();
    }
    SearchBar* bar = viewer.search_bar;
    bar->open();
    // Each tab shown and painted once, so that its first layout is not counted as the search's.
    for (int tab : {1, 0}) {
        viewer.data_tabs->setCurrentIndex(tab);
        viewer.repaint();
    }

    std::printf(
        "Search of a full receive buffer (%s bytes of log lines and frames): the background\n"
        "thread's time (median and worst of %d), the matches, and the GUI thread's longest step\n"
        "while the search bar runs it and shows the result\n\n",
        grouped(max_buffer_size).c_str(), repeats);
    std::printf("  %-30s %-4s %9s %9s %9s %10s  %s\n", "pattern", "tab", "median", "worst",
                "matches", "GUI step", "verdict");
    bool all_met = true;
    for (const Pattern& pattern : patterns) {
        // Prepared once per pattern and outside the timing, so the direct times cover matching
        // only.
        const PreparedSearch prepared = prepare_search(pattern.query);
        if (!prepared.search) {
            std::fprintf(stderr, "ostrell_bench: pattern '%s': %s\n", pattern.name,
                         qPrintable(prepared.error));
            return false;
        }
        for (int tab = 0; tab < 2; ++tab) {
            std::vector<double> times;
            std::size_t matches = 0;
            for (int r = 0; r < repeats; ++r) {
                // Called on this thread with no event loop involved. The count kept is that of the
                // last repeat.
                times.push_back(time_ms(
                    [&] { matches = find_matches(subjects[tab], *prepared.search).size(); }));
            }
            // Through the bar: typing the pattern starts the search, its result is marked.
            viewer.data_tabs->setCurrentIndex(tab);
            // Looked up by the mode's value, so the order of the choices in the bar does not
            // matter.
            bar->mode_choice->setCurrentIndex(bar->mode_choice->findData(int(pattern.query.mode)));
            // Setting a line edit to the text it already holds signals no change. Both tabs use
            // the same pattern in turn, so without clearing it the second would start no search.
            bar->find_field->clear();
            QApplication::processEvents();
            double gui_step = time_ms([&] { bar->find_field->setText(pattern.query.pattern); });
            while (bar->searching()) {
                // Keeps the longest single step rather than the sum: steps of 3, 9 and 4 ms count
                // as 9, as that is how long the window would not respond.
                gui_step = std::max(gui_step, time_ms([] { QApplication::processEvents(); }));
            }
            gui_step = std::max(gui_step, time_ms([&] { paint_pending(viewer); }));
            // A different count means the bar searched something else than was timed above, and
            // the row would compare unlike things.
            if (bar->matches().size() != matches) {
                std::fprintf(stderr, "ostrell_bench: the bar found %zu, the search %zu\n",
                             bar->matches().size(), matches);
                return false;
            }
            const double worst = *std::max_element(times.begin(), times.end());
            // Both limits apply to the worst case, so one slow repeat or one long step misses the
            // target.
            const bool met = worst <= search_target_ms && gui_step <= gui_step_target_ms;
            all_met = all_met && met;
            std::printf("  %-30s %-4s %9.2f %9.2f %9s %10.2f  %s\n", pattern.name, tab_names[tab],
                        median(times), worst, grouped(matches).c_str(), gui_step, verdict(met));
            // Shows each row as soon as it is measured, even when the output goes to a pipe or a
            // file.
            std::fflush(stdout);
        }
    }
    std::printf("\n  targets: search <= %.0f ms off the GUI thread, GUI step <= %.0f ms: %s\n\n",
                search_target_ms, gui_step_target_ms, all_met ? "met" : "MISSED");
    return true;
}
