/*
 * Plays a recorded-length stream through a real DataViewer with its hex tab in front and times
 * what each refill costs the GUI thread. Each round ingests one read, starts a refresh, polls
 * until the result is taken, then paints; the dump is timed separately by calling make_refill()
 * directly. This is done once without and once with Follow Newest, each time from a reset and
 * refilled capture. Missed targets are printed but do not change the returned value.
 */
#include "hex_whole_bench.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "common/byte_view.h"
#include "device_stream.h"
#include "gui_timing.h"
#include "views/data_viewer.h"
#include "views/font_warnings.h"
#include "views/hex_dump.h"

namespace {

constexpr double median_target_ms = 5;
constexpr double worst_target_ms = 20;
// What a camera at a few MB/s brings between two ticks, in reads of this size.
constexpr std::size_t read_size = 64 * 1024;

}  // namespace

bool run_hex_whole_bench(int repeats) {
    // As the program does: the raw view's fonts warn of scripts they cannot shape.
    drop_missing_shaping_warnings();
    const Bytes stream = stream_pattern();
    // The stream must cover the first fill and one further read; this also keeps the divisor of
    // the wrap below above zero.
    if (stream.size() < max_buffer_size + read_size) {
        std::fprintf(stderr, "ostrell_bench: the stream is shorter than a buffer\n");
        return false;
    }
    const SystemClock clock{};
    CaptureState capture(clock);
    DataViewer viewer(capture);
    viewer.resize(900, 700);
    viewer.show();
    viewer.data_tabs->setCurrentWidget(viewer.hex_text->parentWidget());
    viewer.whole_buffer_btn->setChecked(true);

    std::printf(
        "The hex view with Whole buffer (%s bytes, %s lines), refilled as a stream moves on by\n"
        "%s bytes a refill: the GUI thread's time per refill and paint (median and worst of\n"
        "%d), and the worker's dump\n\n",
        grouped(max_buffer_size).c_str(), grouped(max_buffer_size / 16).c_str(),
        grouped(read_size).c_str(), repeats);
    std::printf("  %-22s %9s %9s %9s  %s\n", "", "median", "worst", "worker", "verdict");
    bool all_met = true;
    for (const bool follow : {false, true}) {
        viewer.follow_newest_btn->setChecked(follow);
        capture.reset();
        capture.ingest(std::span(stream).first(max_buffer_size));
        std::vector<double> gui;
        std::vector<double> worker;
        for (int r = 0; r < repeats; ++r) {
            // The stream again from its start once it ran out.
            const std::size_t from =
                (max_buffer_size + read_size * std::size_t(r)) % (stream.size() - read_size);
            // The wrap keeps `from` below the stream's size less one read, so the subspan cannot
            // run past the end.
            capture.ingest(std::span(stream).subspan(from, read_size));
            // Adds up the start, the one poll that took the result, and the paint. Polls that came
            // back empty and the sleeps between them are left out: 0.3 ms to start, 1.2 ms to take
            // and 0.8 ms to paint make 2.3 ms, however long the wait was.
            double ms = time_ms([&] { viewer.start_refresh(); });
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
            const BufferCopy copy = capture.buffer_copy();
            // Runs on this thread with the views' current shapes; neither this time nor the buffer
            // copy before it goes into the GUI figure.
            worker.push_back(time_ms([&] {
                DataViewer::make_refill(copy.bytes, viewer.raw_text->shape(),
                                        viewer.hex_text->shape(), {copy.bytes, copy.first_offset});
            }));
            // Handles the events left over outside the timing, so they do not pile up into the
            // next round.
            QApplication::processEvents();
        }
        // Needs at least one repeat, since the maximum of an empty list is dereferenced.
        const double worst = *std::max_element(gui.begin(), gui.end());
        const bool met = median(gui) <= median_target_ms && worst <= worst_target_ms;
        all_met = all_met && met;
        std::printf("  %-22s %9.2f %9.2f %9.2f  %s\n",
                    follow ? "Follow Newest" : "from the first line", median(gui), worst,
                    median(worker), verdict(met));
        std::fflush(stdout);
    }
    std::printf("\n  targets: median <= %.0f ms, worst <= %.0f ms on the GUI thread: %s\n\n",
                median_target_ms, worst_target_ms, all_met ? "met" : "MISSED");
    return true;
}
