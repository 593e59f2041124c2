/*
 * Measures the timeline with a long history in two ways: a panel on its own, repainted at each of
 * its ranges, then whole ticks of an app window with its timeline hidden and shown. Both parts
 * begin with fill() and then move time on by half seconds, so the history stays full while new
 * data arrives. Wall time decides the verdicts, with the thread's processor time printed beside
 * it. A missed target only changes the printed text, and the function still returns true.
 */
#include "timeline_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/ostrell_app.h"
#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "gui_timing.h"
#include "support/app_window.h"
#include "support/jpeg_fixtures.h"
#include "support/manual_clock.h"
#include "timeline/timeline_panel.h"
#include "timeline_repaints.h"

namespace {

// Held against the worst repaint of a range, not its median.
constexpr double repaint_target_ms = 5.0;
// Held against the difference of two medians, shown less hidden.
constexpr double tick_extra_target_ms = 1.0;

// Takes a copy because it sorts. Needs at least one value, so `ticks` must be 1 or more; of an
// even count it gives the upper middle one, the sixth smallest of ten.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst_of(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// Ten minutes of frames and byte counts, up to `now`.
void fill(TimelinePanel& panel, double now, std::uint64_t& number, QRandomGenerator& random) {
    // A running total, as the samples carry bytes received so far and not the bytes of each step.
    std::uint64_t bytes = 0;
    // Half a second is exact in binary, so the steps add up without drift and the last one lands
    // on `now` itself.
    for (double t = now - FrameTimeline::span_seconds + 0.5; t <= now; t += 0.5) {
        panel.add_frames(half_second_of_frames(t, number, random));
        bytes += 600000;
        panel.add_bytes_sample(t, bytes);
    }
    panel.advance(now);
}

}  // namespace

bool run_timeline_bench(int ticks) {
    QRandomGenerator random(11);
    std::printf("Timeline with ten minutes of %d frames/s (%d points), offscreen\n\n",
                timeline_frames_per_second,
                int(FrameTimeline::span_seconds) * timeline_frames_per_second);
    {
        TimelinePanel panel;
        std::uint64_t number = 0;
        double now = 10000;
        fill(panel, now, number, random);
        panel.show();
        QApplication::processEvents();
        for (int range = 0; range < panel.range->count(); ++range) {
            panel.range->setCurrentIndex(range);
            // `now` goes in by reference and comes back moved on by `ticks` half seconds, so the
            // next range continues from there and time never runs backwards for the panel.
            const auto [repaints, repaints_cpu] =
                time_timeline_repaints(panel, ticks, now, [&](double at) {
                    panel.add_frames(half_second_of_frames(at, number, random));
                    panel.add_bytes_sample(at, 600000 * number);
                });
            const double worst = worst_of(repaints);
            std::printf(
                "  repaint, %-17s median %6.2f ms, worst %6.2f ms  target <= %.0f ms  %s\n"
                "    %-27s median %6.2f ms, worst %6.2f ms of this thread's processor "
                "time\n",
                qPrintable(panel.range->currentText()), median_of(repaints), worst,
                repaint_target_ms, worst <= repaint_target_ms ? "met" : "MISSED", "",
                median_of(repaints_cpu), worst_of(repaints_cpu));
        }
    }

    ManualClock clock;
    QWidget root;
    OstrellApp app(&root, nullptr, {}, clock);
    root.show();
    std::uint64_t number = 0;
    // Filled up to the clock's present reading, so the ticks below carry on where the history
    // ends.
    fill(*find_part<TimelinePanel>(&root), clock.seconds, number, random);
    QApplication::processEvents();
    // A few frames into the capture state at each tick, as a stream would bring them.
    const QByteArray frame = encode_jpeg(solid_image({64, 48}, Qt::darkCyan), 4000);
    QByteArray burst;
    for (int i = 0; i < timeline_frames_per_second / 2; ++i) {
        burst += frame;
    }
    std::vector<double> shown_ticks, hidden_ticks, shown_cpu, hidden_cpu;
    // Hidden first, then shown: the window stays open through its ticks, as a user keeps it.
    for (const bool shown : {false, true}) {
        find_part<TimelinePanel>(&root)->setVisible(shown);
        QApplication::processEvents();
        for (int r = 0; r < ticks; ++r) {
            // Outside the timed part, so taking in the bytes counts in neither figure.
            app.capture.ingest(byte_span(burst));
            clock.seconds = clock.seconds + 0.5;
            (shown ? shown_ticks : hidden_ticks).push_back(time_ms([&] {
                (shown ? shown_cpu : hidden_cpu).push_back(cpu_ms([&] {
                    // The processor timer runs inside the wall timer, so both figures describe the
                    // same tick.
                    app.update_display();
                    paint_pending(*find_part<TimelinePanel>(&root));
                }));
            }));
            QApplication::processEvents();
        }
    }
    // Medians of 2.10 ms hidden and 2.70 ms shown give +0.60, which meets the target; a negative
    // difference meets it too.
    const double extra = median_of(shown_ticks) - median_of(hidden_ticks);
    std::printf(
        "  tick and its paint, timeline hidden %6.2f ms, shown %6.2f ms: %+.2f ms  "
        "target <= %.0f ms more  %s\n",
        median_of(hidden_ticks), median_of(shown_ticks), extra, tick_extra_target_ms,
        extra <= tick_extra_target_ms ? "met" : "MISSED");
    std::printf("    %-33s hidden %6.2f ms, shown %6.2f ms: %+.2f ms\n\n",
                "this thread's processor time:", median_of(hidden_cpu), median_of(shown_cpu),
                median_of(shown_cpu) - median_of(hidden_cpu));
    return true;
}
