#include "text_view_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "gui_timing.h"
#include "support/manual_clock.h"
#include "support/process_memory.h"
#include "support/text_samples.h"
#include "views/data_viewer.h"
#include "views/hex_dump.h"
#include "views/utf8_text.h"

namespace {

constexpr double median_target_ms = 5;
constexpr double worst_target_ms = 20;
constexpr double memory_target_mb = 15;
// QPlainTextEdit takes minutes on some kinds. A refill of a sixteenth of the buffer is timed
// first: a kind whose sixteenth, counted sixteen times, already takes longer than the cap is
// left out, and so is the rest of a kind once one refill took longer.
constexpr double baseline_cap_ms = 2000;
constexpr qsizetype probe_divisor = 16;
constexpr int baseline_repeats = 10;
constexpr QSize view_size(640, 420);
// What a 921600-baud line brings between two refills (half a second), plus one byte so that a
// kind that repeats comes back in another phase.
constexpr qsizetype stream_step = 46081;

struct Figures {
    double median_ms;
    double worst_ms;
};

Figures figures_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

QPlainTextEdit* plain_view(QPlainTextEdit::LineWrapMode wrap) {
    auto* view = new QPlainTextEdit;
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    view->setFont(font);
    view->setLineWrapMode(wrap);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->resize(view_size);
    view->show();
    return view;
}

// The `size` bytes of `bytes` from `from` on, taken round to its start as often as needed.
QByteArray cycled(const QByteArray& bytes, qsizetype from, qsizetype size) {
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        from %= bytes.size();
        const qsizetype take = std::min(size - out.size(), bytes.size() - from);
        out.append(bytes.constData() + from, take);
        from += take;
    }
    return out;
}

// Paints a view as the screen would.
void paint(QWidget* viewport) {
    QPixmap target(viewport->size());
    viewport->render(&target);
}

std::string figures_text(const Figures& figures) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.2f %8.2f", figures.median_ms, figures.worst_ms);
    return text;
}

// The views as they were: both refilled on the GUI thread and painted. Nothing when a
// sixteenth of the buffer already takes too long; `probe_ms` tells how long it took.
std::optional<Figures> plain_refills(const QByteArray& bytes, double& probe_ms) {
    const std::unique_ptr<QPlainTextEdit> raw(plain_view(QPlainTextEdit::WidgetWidth));
    const std::unique_ptr<QPlainTextEdit> hex(plain_view(QPlainTextEdit::NoWrap));
    QApplication::processEvents();
    const auto refill = [&](const QByteArray& part) {
        return time_ms([&] {
            raw->setPlainText(raw_view_text(part));
            hex->setPlainText(hex_view_text(byte_span(part)));
            paint(raw->viewport());
        });
    };
    probe_ms = refill(bytes.left(bytes.size() / probe_divisor));
    if (probe_ms * probe_divisor > baseline_cap_ms) {
        return std::nullopt;
    }
    std::vector<double> times;
    for (int r = 0; r < baseline_repeats; ++r) {
        times.push_back(refill(bytes));
        QApplication::processEvents();
        if (times.back() > baseline_cap_ms) {
            break;
        }
    }
    return figures_of(times);
}

}  // namespace

bool run_text_view_bench(int repeats) {
    ManualClock clock;
    CaptureState capture(clock);
    DataViewer viewer(capture);
    viewer.resize(view_size);
    viewer.show();
    QApplication::processEvents();
    // The first paint of a window loads its fonts; that is no refill's cost, but is told once.
    capture.ingest(byte_span(text_samples(64 * 1024).front().bytes));
    const double first_ms = time_ms([&] {
        viewer.update_raw_display();
        viewer.update_hex_display();
        viewer.repaint();
    });
    // The window loads the fonts of other scripts while idle, once the first bytes beyond ASCII
    // have come; the figures are of the refills after that.
    viewer.raw_text->preload_fonts();
    while (viewer.raw_text->preloading_fonts()) {
        QApplication::processEvents();
    }

    std::printf(
        "One refill of the raw and hex views (a tick's refill of a full buffer that changed), "
        "%dx%d\noffscreen, %d refills per kind and tab shown: the first with the buffer filled, "
        "each later one\nafter %lld more bytes of the same kind arrived (the oldest leave). Raw "
        "tab, hex tab: this\nthread's time per refill with that tab shown, median and worst ms: "
        "starting it (copy of the\nbuffer), taking the worker's result (both views), and the "
        "paint that follows (the view\nshown; a hidden tab does not paint). Following: the same "
        "with Follow Newest on, the view\nshown at its end. Worker: decoding and "
        "indexing on the worker, median ms.\nRaw MB: resident memory of the full raw view above "
        "an empty one. QPlainTextEdit: the views as\nthey were, both filled on this thread and "
        "the raw one painted, %d refills; '>2 s' where a\nsixteenth of the buffer already took "
        "the time shown.\n\n",
        view_size.width(), view_size.height(), repeats, static_cast<long long>(stream_step),
        baseline_repeats);
    std::printf("  %-32s %17s %17s %17s %17s  %-8s %8s %7s  %17s\n", "kind", "raw tab: med worst",
                "hex tab: med worst", "following: raw", "following: hex", "verdict", "worker",
                "raw MB", "QPlainTextEdit");
    bool all_met = true;
    for (const TextSample& sample : text_samples(qsizetype(max_buffer_size))) {
        if (sample.bytes.size() != qsizetype(max_buffer_size)) {
            std::fprintf(stderr, "ostrell_bench: sample '%s' is not a full buffer\n", sample.name);
            return false;
        }
        std::vector<double> worker;
        // A stream of this kind from a full buffer on, with `shown` in the tab shown and Follow
        // Newest as `follow` says.
        const auto refills = [&](TextView* shown, bool follow) {
            viewer.follow_newest_btn->setChecked(follow);
            viewer.data_tabs->setCurrentWidget(shown->parentWidget());
            viewer.clear_views();
            QApplication::processEvents();
            std::vector<double> gui;
            capture.reset();
            capture.ingest(byte_span(sample.bytes));
            for (int r = 0; r < repeats; ++r) {
                if (r > 0) {
                    capture.ingest(byte_span(cycled(sample.bytes, r * stream_step, stream_step)));
                }
                double ms = time_ms([&] { viewer.start_refresh(); });
                // Waiting for the worker is not this thread's time; taking its result is.
                for (bool taken = false; !taken;) {
                    const double take_ms = time_ms([&] { taken = viewer.finish_refresh(); });
                    if (taken) {
                        ms += take_ms;
                    } else {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                }
                ms += time_ms([&] { paint_pending(viewer); });
                gui.push_back(ms);
                worker.push_back(time_ms([&] {
                    DataViewer::make_refill(capture.raw_copy(), viewer.raw_text->shape(),
                                            viewer.hex_text->shape());
                }));
                QApplication::processEvents();
            }
            return figures_of(gui);
        };
        viewer.clear_views();
        // The receive buffer's storage is written to the end before the baseline: its pages are
        // the buffer's, not the view's.
        capture.ingest(byte_span(sample.bytes));
        capture.ingest(byte_span(sample.bytes));
        QApplication::processEvents();
        const double empty_mb = status_mb("VmRSS");
        const Figures raw_tab = refills(viewer.raw_text, false);
        const double raw_view_mb = status_mb("VmRSS") - empty_mb;
        const Figures hex_tab = refills(viewer.hex_text, false);
        const Figures raw_following = refills(viewer.raw_text, true);
        const Figures hex_following = refills(viewer.hex_text, true);
        viewer.follow_newest_btn->setChecked(false);
        const auto within = [](const Figures& figures) {
            return figures.median_ms <= median_target_ms && figures.worst_ms <= worst_target_ms;
        };
        const bool met = within(raw_tab) && within(hex_tab) && within(raw_following) &&
                         within(hex_following) && raw_view_mb <= memory_target_mb;
        all_met = all_met && met;
        double probe_ms = 0;
        const std::optional<Figures> theirs = plain_refills(sample.bytes, probe_ms);
        char baseline[64];
        if (theirs) {
            std::snprintf(baseline, sizeof baseline, "%s", figures_text(*theirs).c_str());
        } else {
            std::snprintf(baseline, sizeof baseline, "   >2 s (%.0f ms)", probe_ms);
        }
        std::printf("  %-32s %s %s %s %s  %-8s %8.2f %7.1f  %17s\n", sample.name,
                    figures_text(raw_tab).c_str(), figures_text(hex_tab).c_str(),
                    figures_text(raw_following).c_str(), figures_text(hex_following).c_str(),
                    met ? "met" : "MISSED", figures_of(worker).median_ms, raw_view_mb, baseline);
        std::fflush(stdout);
    }
    std::printf(
        "\n  targets: median <= %.0f ms, worst <= %.0f ms with either tab shown, following or "
        "not, raw view <= "
        "%.0f MB: %s\n\n",
        median_target_ms, worst_target_ms, memory_target_mb,
        all_met ? "met for every kind" : "MISSED");
    std::printf(
        "  the first refill of all, 64 KiB of log lines and JPEG frames, the fonts of the "
        "scripts it shows\n  loading then: %.1f ms (once a run; the rest load while idle)\n\n",
        first_ms);
    return true;
}
