/*
 * Times the Console tab's refill while a simulated camera fills the capture. After the console has
 * been brought to its full number of lines, each round feeds one tick of stream, starts a refill,
 * polls until the worker's text is taken, and paints. The GUI thread's share is summed apart from
 * the wait for the worker, since only the former holds up the window. The clock is moved by hand
 * in feed.
 */
#include "console_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "capture/capture_state.h"
#include "device_stream.h"
#include "gui_timing.h"
#include "support/manual_clock.h"
#include "views/data_viewer.h"

namespace {

constexpr double median_target_ms = 5;
constexpr double worst_target_ms = 20;
constexpr QSize view_size(640, 420);
constexpr std::size_t read_size = 64 * 1024;
// What a USB camera at full speed brings between two ticks (half a second, about 2 MB/s): frames
// of 60 KB, each after a few log lines and its announcing line.
constexpr int frames_per_tick = 16;
// With the log bytes, a tick is 16 x 62,000 = 992,000 bytes and the announcing lines, about the 1
// MB that half a second brings.
constexpr std::size_t frame_size = 60000;
constexpr std::size_t log_per_frame = 2000;

struct Figures {
    double median_ms;
    double worst_ms;
};

// `times` must not be empty. For an even count this takes the upper of the two middle values: 1,
// 2, 3, 10 give a median of 3.
Figures figures_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Feeds `bytes` as reads of a fast link, the clock moving a millisecond a read.
void feed(CaptureState& capture, ManualClock& clock, const Bytes& bytes) {
    // The last read takes what is left: 150,000 bytes arrive as 65,536, 65,536 and 18,928.
    for (std::size_t at = 0; at < bytes.size(); at += read_size) {
        clock.seconds = clock.seconds + 0.001;
        capture.ingest(std::span(bytes).subspan(at, std::min(read_size, bytes.size() - at)));
    }
}

Bytes tick_of_stream(StreamMaker& maker) {
    Bytes out;
    for (int k = 0; k < frames_per_tick; ++k) {
        // The second argument is measured from the start of `out`, hence the current size added to
        // it.
        maker.log_lines(out, out.size() + log_per_frame);
        maker.frame(out, frame_size);
    }
    return out;
}

}  // namespace

bool run_console_bench(int repeats) {
    // The viewer is built on the capture and the capture on the clock; declared in this order,
    // they are destroyed in the reverse one.
    ManualClock clock;
    CaptureState capture(clock);
    DataViewer viewer(capture);
    viewer.resize(view_size);
    viewer.show();
    // A tab that is not current is not painted, which would leave the paint out of the figures.
    viewer.data_tabs->setCurrentWidget(viewer.console);
    QApplication::processEvents();
    StreamMaker maker(31);
    // Until the oldest lines have gone: the console holds as many as it keeps.
    while (capture.console_view(std::numeric_limits<std::uint64_t>::max()).first_kept <= 1) {
        feed(capture, clock, tick_of_stream(maker));
    }
    // Refuses to measure a console that is not full, as its refills would not carry the load the
    // heading names.
    const auto kept = capture.console_lines_after(0).size();
    if (kept != max_console_lines) {
        std::fprintf(stderr, "ostrell_bench: the console kept %zu lines\n", kept);
        return false;
    }

    std::printf(
        "The Console tab with %zu lines kept, %dx%d offscreen, while the camera streams at "
        "full\nspeed: before each refill %d frames of %zu bytes arrive, each after about %zu "
        "bytes of log\nlines, as 64 KiB reads. This thread's time per refill, median and worst "
        "ms: starting it (the\nlines since the last refill, taken under the lock), taking the "
        "worker's result and the paint\nthat follows; the worker's time (the text made and "
        "indexed), median ms. %d refills each:\nwith the view at its first line, and following "
        "the newest line (Follow Newest).\n\n",
        kept, view_size.width(), view_size.height(), frames_per_tick, frame_size, log_per_frame,
        repeats);
    std::printf("  %-22s %17s  %8s  %-8s\n", "view", "GUI: med worst", "worker", "verdict");
    bool all_met = true;
    for (const bool follow : {false, true}) {
        viewer.follow_newest_btn->setChecked(follow);
        // Both passes thus begin with a full first refill, whatever the pass before left in the
        // view.
        viewer.console->clear();
        std::vector<double> gui;
        std::vector<double> worker;
        // The first round gives no GUI figure, so `repeats` must be at least 2 for figures_of to
        // have a value.
        for (int r = 0; r < repeats; ++r) {
            // Fed outside the timed calls, so taking in the stream does not count as refill time.
            feed(capture, clock, tick_of_stream(maker));
            double ms = time_ms([&] { viewer.console->start_refresh(); });
            // The worker's time runs from here to the taking of its result, so it includes that
            // step and up to about one 200 microsecond sleep of the polling.
            const auto started = std::chrono::steady_clock::now();
            for (bool taken = false; !taken;) {
                const double take_ms = time_ms([&] { taken = viewer.console->finish_refresh(); });
                if (taken) {
                    // Just the call that took the result counts; polls that found nothing ready
                    // are waiting, not work a window would do.
                    ms += take_ms;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            worker.push_back(std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - started)
                                 .count());
            ms += time_ms([&] { paint_pending(viewer); });
            // The first refill after a clear takes every line kept; the ones after, the news.
            if (r > 0) {
                gui.push_back(ms);
            }
            // Events the refill left behind are handled here, outside the timings, rather than in
            // the next round's.
            QApplication::processEvents();
        }
        const Figures figures = figures_of(gui);
        const bool met =
            figures.median_ms <= median_target_ms && figures.worst_ms <= worst_target_ms;
        all_met = all_met && met;
        std::printf("  %-22s %8.2f %8.2f  %8.2f  %-8s\n",
                    follow ? "following the newest" : "at the first line", figures.median_ms,
                    figures.worst_ms, figures_of(worker).median_ms, met ? "met" : "MISSED");
        // Shows the finished line before the next pass, even when standard output is buffered into
        // a pipe or file.
        std::fflush(stdout);
    }
    viewer.follow_newest_btn->setChecked(false);
    std::printf("\n  targets: median <= %.0f ms, worst <= %.0f ms: %s\n\n", median_target_ms,
                worst_target_ms, all_met ? "met" : "MISSED");
    return true;
}
