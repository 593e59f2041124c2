/*
 * Times the repaints of a timeline panel that shows as many plots as it allows, over ten minutes
 * of synthetic device values and frames. The store and the panel are filled up to the manual
 * clock's time, each row of the chooser is checked, and then every range on offer is timed while
 * fresh data keeps arriving. A second, full store serves only to time the copy that a CSV export
 * makes. The function returns false only if the number of plots is not the one expected; slow
 * repaints are merely printed as missed.
 */
#include "telemetry_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "gui_timing.h"
#include "support/manual_clock.h"
#include "support/recording_dialogs.h"
#include "telemetry/telemetry_store.h"
#include "timeline/timeline_panel.h"
#include "timeline_repaints.h"

namespace {

constexpr double repaint_target_ms = 5.0;
constexpr int series_count = 20;
constexpr int values_per_second = 10;

// Half a second of the device's lines ending at `end`: each series a slow wave with noise.
void half_second_of_values(TelemetryStore& store, double end, QRandomGenerator& random) {
    // Counts down so that times ascend and the last value falls on `end`: for 10.0 they are 9.6,
    // 9.7, 9.8, 9.9 and 10.0. Calls half a second apart therefore join without a gap or a repeated
    // time. The halving is an integer division, so the rate has to be even.
    for (int i = values_per_second / 2; i > 0; --i) {
        const double at = end - double(i - 1) / values_per_second;
        QString line;
        for (int s = 0; s < series_count; ++s) {
            // Builds one line such as "series_0:12.34,series_1:56.78", with the comma before every
            // pair but the first.
            line += QStringLiteral("%1series_%2:%3")
                        .arg(s == 0 ? QString() : QStringLiteral(","))
                        .arg(s)
                        .arg(100 * std::sin(at / (10 + s)) + random.bounded(10.0), 0, 'f', 2);
        }
        store.add_line(at, line);
    }
}

}  // namespace

bool run_telemetry_bench(int ticks) {
    // A fixed seed gives each run the same noise, so that timings can be compared between runs.
    QRandomGenerator random(17);
    std::printf(
        "Timeline with %d device series of %d values/s and %d frames/s over ten minutes, "
        "offscreen\n\n",
        series_count, values_per_second, timeline_frames_per_second);
    ManualClock clock;
    RecordingDialogs dialogs;
    TelemetryStore store;
    TimelinePanel panel(store, dialogs, clock);
    double now = clock.seconds;
    std::uint64_t number = 0;
    for (double t = now - FrameTimeline::span_seconds + 0.5; t <= now; t += 0.5) {
        half_second_of_values(store, t, random);
        panel.add_frames(half_second_of_frames(t, number, random));
        panel.add_bytes_sample(t, number * 20000);
    }
    panel.advance(now);
    for (int i = 0; i < panel.chooser->count(); ++i) {
        panel.chooser->item(i)->setCheckState(Qt::Checked);
    }
    // The frames' three, the pictures' two and the device's, up to the 24 shown at most.
    const int plots = std::min(series_count + 5, 24);
    if (panel.plot->shown_bands().size() != std::size_t(plots)) {
        std::printf("  the chooser shows %zu plots, not %d\n", panel.plot->shown_bands().size(),
                    plots);
        return false;
    }
    panel.show();
    QApplication::processEvents();
    for (int range = 0; range < panel.range->count(); ++range) {
        panel.range->setCurrentIndex(range);
        // The callback adds another half second of values and frames at the time it is given, so
        // the repaints have new data to show.
        const auto [repaints, repaints_cpu] =
            time_timeline_repaints(panel, ticks, now, [&](double at) {
                half_second_of_values(store, at, random);
                panel.add_frames(half_second_of_frames(at, number, random));
                panel.add_bytes_sample(at, number * 20000);
            });
        // The worst repaint decides, not the median. `ticks` must give at least one repaint, as
        // max_element has nothing to point to in an empty list.
        const double worst = *std::max_element(repaints.begin(), repaints.end());
        std::printf(
            "  repaint of %d plots %dx%d, %-17s median %6.2f ms, worst %6.2f ms  target "
            "<= %.0f ms  %s\n",
            int(panel.plot->shown_bands().size()), panel.plot->width(), panel.plot->height(),
            qPrintable(panel.range->currentText()), median(repaints), worst, repaint_target_ms,
            worst <= repaint_target_ms ? "met" : "MISSED");
        // Shown beside the elapsed time to tell drawing from waiting: a slow repaint with little
        // processor time was held up by something else.
        std::printf("    this thread's processor time: median %6.2f ms, worst %6.2f ms\n",
                    median(repaints_cpu),
                    *std::max_element(repaints_cpu.begin(), repaints_cpu.end()));
    }
    // Export CSV copies the values on the GUI thread before its background job writes them.
    TelemetryStore full;
    // Fills the store to its limit, the largest copy an export can face, with samples 1 ms apart
    // dealt out in turn: sample 21 goes to series_1 at 0.021 s.
    for (std::size_t i = 0; i < TelemetryStore::max_samples; ++i) {
        full.add(double(i) / 1000, QStringLiteral("series_%1").arg(i % series_count), double(i));
    }
    std::vector<double> copies;
    for (int r = 0; r < 5; ++r) {
        // The named vector makes this a full copy, and it is freed within the timed call, so the
        // figure includes the release of its memory.
        copies.push_back(time_ms([&] { const std::vector<TelemetrySeries> copy = full.series(); }));
    }
    std::printf("  Export CSV's copy of %zu values on the GUI thread: median %6.2f ms\n\n",
                full.sample_count(), median(copies));
    return true;
}
