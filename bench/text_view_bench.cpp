#include "text_view_bench.h"

#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "common/byte_view.h"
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

struct Figures {
    double median_ms;
    double worst_ms;
};

double time_ms(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

Figures figures_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

QString hex_text(const QByteArray& bytes) {
    return hex_dump(byte_span(bytes.right(qsizetype(hex_window_size))));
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

// Paints a view as the screen would, shown or in a hidden tab.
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
            hex->setPlainText(hex_text(part));
            paint(raw->viewport());
            paint(hex->viewport());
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

    std::printf(
        "One refill of the raw and hex views (a tick's refill of a full buffer that changed), "
        "%dx%d\noffscreen, %d refills per kind. GUI: this thread's time per refill, median and "
        "worst ms:\nstarting it (copy of the buffer), taking the worker's result (both views), "
        "painting both.\nWorker: decoding and indexing on the worker, median ms. Raw MB: "
        "resident memory of the\nfull raw view above an empty one. QPlainTextEdit: the views as "
        "they were, all on this thread,\n%d refills; '>2 s' where a sixteenth of the buffer "
        "already took the time shown.\n\n",
        view_size.width(), view_size.height(), repeats, baseline_repeats);
    std::printf("  %-32s %8s %8s  %-8s %8s %7s  %17s\n", "kind", "GUI med", "worst", "verdict",
                "worker", "raw MB", "QPlainTextEdit");
    bool all_met = true;
    for (const TextSample& sample : text_samples(qsizetype(max_buffer_size))) {
        if (sample.bytes.size() != qsizetype(max_buffer_size)) {
            std::fprintf(stderr, "ostrell_bench: sample '%s' is not a full buffer\n", sample.name);
            return false;
        }
        viewer.clear_views();
        QApplication::processEvents();
        const double empty_mb = status_mb("VmRSS");
        std::vector<double> gui, worker;
        for (int r = 0; r < repeats; ++r) {
            capture.reset();
            capture.ingest(byte_span(sample.bytes));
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
            ms += time_ms([&] {
                paint(viewer.raw_text->viewport());
                paint(viewer.hex_text->viewport());
            });
            gui.push_back(ms);
            worker.push_back(time_ms([&] {
                DataViewer::make_refill(sample.bytes, viewer.raw_text->shape(),
                                        viewer.hex_text->shape());
            }));
            QApplication::processEvents();
        }
        const double raw_view_mb = status_mb("VmRSS") - empty_mb;
        const Figures ours = figures_of(gui);
        const bool met = ours.median_ms <= median_target_ms && ours.worst_ms <= worst_target_ms &&
                         raw_view_mb <= memory_target_mb;
        all_met = all_met && met;
        double probe_ms = 0;
        const std::optional<Figures> theirs = plain_refills(sample.bytes, probe_ms);
        char baseline[64];
        if (theirs) {
            std::snprintf(baseline, sizeof baseline, "%s", figures_text(*theirs).c_str());
        } else {
            std::snprintf(baseline, sizeof baseline, "   >2 s (%.0f ms)", probe_ms);
        }
        std::printf("  %-32s %s  %-8s %8.2f %7.1f  %17s\n", sample.name, figures_text(ours).c_str(),
                    met ? "met" : "MISSED", figures_of(worker).median_ms, raw_view_mb, baseline);
        std::fflush(stdout);
    }
    std::printf("\n  targets: GUI median <= %.0f ms, worst <= %.0f ms, raw view <= %.0f MB: %s\n\n",
                median_target_ms, worst_target_ms, memory_target_mb,
                all_met ? "met for every kind" : "MISSED");
    return true;
}
