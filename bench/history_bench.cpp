/*
 * Measures the frame history in three cases that share one small pool of camera frames: memory
 * while frames pour in, the History window stepped back by key presses, and the speed of writing a
 * video. The cases run in that order and a failed one stops the rest. A case fails when the window
 * does not show or the video cannot be written; a missed target only shows in the printed verdict.
 */
#include "history_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "camsim/camsim_options.h"
#include "camsim/frame_stream.h"
#include "capture/capture_state.h"
#include "common/byte_view.h"
#include "history/frame_history.h"
#include "history_panel/history_panel.h"
#include "support/manual_clock.h"
#include "support/process_memory.h"
#include "support/recording_dialogs.h"
#include "video/video_writer.h"

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 960;
constexpr int pool_frames = 8;
// Used both as the number of frames in the history and, less one, as the number of key presses.
constexpr int steps = 1000;
constexpr int step_ms = 33;

// Takes a copy because it sorts. For an even count it gives the upper of the two middle values, so
// 1, 2, 3, 4 yields 3; an empty list gives 0.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<QByteArray> camera_frames() {
    CamsimOptions options;
    options.size = QSize(frame_width, frame_height);
    FrameMaker maker(options);
    const FramePool made(maker, pool_frames, QStringLiteral("12:00:00.000"));
    std::vector<QByteArray> pool;
    // Frame numbers start at 1, while the returned list is indexed from 0.
    for (int number = 1; number <= pool_frames; ++number) {
        pool.push_back(made.frame(std::uint64_t(number)).bytes);
    }
    return pool;
}

// The camera's frames fed as fast as the capture state takes them, the tick's take handing them
// to a history at its default budget every 500 MB/s-worth of frames: resident memory against the
// budget plus 150 MB.
bool memory_case(const std::vector<QByteArray>& pool) {
    const double before = status_mb("VmRSS");
    ManualClock clock;
    CaptureState capture(clock);
    FrameHistory history;
    capture.keep_new_frames(history.budget());
    QByteArray gap(200, 'x');
    // Three times the budget, so the feeding goes on long after the history could have held
    // everything it was given.
    const std::uint64_t feed_bytes = 3 * std::uint64_t(history.budget());
    std::uint64_t fed = 0;
    std::uint64_t number = 0;
    double peak = 0;
    QElapsedTimer timer;
    timer.start();
    while (fed < feed_bytes) {
        const QByteArray& frame = pool[number++ % pool.size()];
        capture.ingest(byte_span(frame));
        capture.ingest(byte_span(gap));
        fed += std::uint64_t(frame.size() + gap.size());
        // The capture's clock moves one millisecond per frame whatever the real speed, while the
        // printed rate comes from the real timer.
        clock.seconds = clock.seconds + 0.001;
        if (number % 100 == 0) {  // a tick's worth of frames at several MB/s
            history.add(capture.take_new_frames());
            // Sampled just after each hand-over of 100 frames, so a rise between two samples that
            // is gone by the next one is not seen.
            peak = std::max(peak, status_mb("VmRSS"));
        }
    }
    // Hands over the frames since the last full hundred, so the counts printed below include them.
    history.add(capture.take_new_frames());
    const double rate = double(fed) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
    const double budget_mb = double(history.budget()) / 1e6;
    std::printf("history under the camera's frames at full speed (%s MB fed at %.0f MB/s, "
                "%zu frames held, %.0f MB of frames)\n",
                qPrintable(QString::number(double(fed) / 1e6, 'f', 0)), rate, history.size(),
                double(history.bytes()) / 1e6);
    std::printf("  resident memory: %.0f MB at the start, peak %.0f MB; target at most the "
                "budget (%.0f MB) + 150 MB = %.0f MB: %s\n\n",
                before, peak, budget_mb, budget_mb + 150, verdict(peak <= budget_mb + 150));
    return true;
}

// This thread's processor time in ms: what the GUI thread spends, without the time the machine
// gives to others.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Time from each step until `shown()` first holds after it, in ms.
class Latency {
public:
    // Opens a timer for one step; several can be open at once when the pictures lag behind the
    // keys.
    void step() {
        open.emplace_back();
        open.back().start();
    }
    // Closes every open step together, since what is shown now also answers the earlier ones.
    // Steps at 0, 33 and 66 ms with the pictures shown at 80 ms record 80, 47 and 14 ms. Steps
    // still open when the checks end are not recorded.
    void check(bool shown) {
        if (shown) {
            for (const QElapsedTimer& step : open) {
                ms.push_back(double(step.nsecsElapsed()) / 1e6);
            }
            open.clear();
        }
    }
    std::vector<double> ms;

private:
    std::vector<QElapsedTimer> open;
};

// Steps back through 1,000 frames, one step every 33 ms: the GUI thread's time per step (the
// key's handling and the events until the next step: deliveries of pictures, paints), and how
// long until the thumbnails in view, and the large picture, are shown.
bool stepping_case(const std::vector<QByteArray>& pool) {
    FrameHistory history;
    std::vector<CountedFrame> frames;
    // The pool's eight pictures recur under 1,000 different numbers, with times 33 ms apart like
    // the steps below.
    for (int k = 1; k <= steps; ++k) {
        frames.push_back({std::uint64_t(k), 0, k * 0.033, k * 0.033 + 0.01,
                          pool[std::size_t(k) % pool.size()], {}});
    }
    history.add(std::move(frames));
    RecordingDialogs dialogs;
    FrameCommands commands(dialogs);
    ManualClock clock;
    HistoryPanel panel(history, commands, clock, nullptr);
    panel.resize(1200, 800);
    panel.show();
    panel.activateWindow();
    // Without a window on screen there would be no painting to measure, so this counts as a failed
    // set-up.
    if (!QTest::qWaitForWindowExposed(&panel)) {
        std::fprintf(stderr, "ostrell_bench: the History window did not show\n");
        return false;
    }
    // Pictures still pending after the wait are the measurement's to see, not an error.
    static_cast<void>(QTest::qWaitFor([&] { return !panel.pictures_pending(); }, 5000));

    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;
    Latency thumbnails;
    Latency large;
    QElapsedTimer slot;
    QElapsedTimer busy;
    // There are 999 steps between 1,000 frames.
    for (int k = 0; k < steps - 1; ++k) {
        // `slot` paces the steps at 33 ms, while `busy` is restarted around each piece of work and
        // leaves the sleeps out.
        slot.start();
        busy.start();
        double cpu_start = thread_cpu_ms();
        QTest::keyClick(panel.slider, Qt::Key_Left);
        double wall = double(busy.nsecsElapsed()) / 1e6;
        double cpu = thread_cpu_ms() - cpu_start;
        // The latency timers start once the key press has been handled, so the handler's own time
        // is in the step's figures and not in these.
        thumbnails.step();
        large.step();
        // Spends the rest of the 33 ms handling events and adds each pass to this step's cost.
        // When the work takes longer than the slot, the next key simply comes later.
        while (slot.elapsed() < step_ms) {
            busy.restart();
            cpu_start = thread_cpu_ms();
            QCoreApplication::processEvents();
            wall += double(busy.nsecsElapsed()) / 1e6;
            cpu += thread_cpu_ms() - cpu_start;
            // Checked once per pass, so a latency can read late by about the 1 ms sleep and the
            // events handled in that pass.
            thumbnails.check(!panel.thumbnails_pending());
            large.check(!panel.pictures_pending());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        wall_ms.push_back(wall);
        cpu_ms.push_back(cpu);
    }
    // The last steps may still be waiting for their pictures; this gives them up to five seconds
    // before the final checks.
    static_cast<void>(QTest::qWaitFor([&] { return !panel.pictures_pending(); }, 5000));
    thumbnails.check(!panel.thumbnails_pending());
    large.check(!panel.pictures_pending());
    const auto worst = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    std::printf("History window stepped back through %d frames of %dx%d, one step every %d ms "
                "(%zu thumbnails in view)\n",
                steps, frame_width, frame_height, step_ms, panel.strip->count_in_view());
    std::printf(
        "  GUI thread per step, its processor time: median %.2f ms (target at most 5: "
        "%s), worst %.2f ms (target at most 16: %s)\n",
        median_of(cpu_ms), verdict(median_of(cpu_ms) <= 5), worst(cpu_ms),
        verdict(worst(cpu_ms) <= 16));
    std::printf(
        "  the same in wall time, with what others take of the machine: median %.2f ms, "
        "worst %.2f ms\n",
        median_of(wall_ms), worst(wall_ms));
    std::printf(
        "  thumbnails in view shown: median %.1f ms, worst %.1f ms after the step "
        "(target at most 100: %s)\n",
        median_of(thumbnails.ms), worst(thumbnails.ms), verdict(worst(thumbnails.ms) <= 100));
    std::printf("  the large picture too: median %.1f ms, worst %.1f ms\n\n", median_of(large.ms),
                worst(large.ms));
    return true;
}

// `megabytes` of the camera's frames to a video: MB/s, and the memory it took.
bool video_case(const std::vector<QByteArray>& pool, std::uint64_t megabytes) {
    // In memory where there is such a file system: the writer's own speed, not the disk's.
    const QString where = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                    : QDir::tempPath();
    // The directory and the video in it are removed when this goes out of scope, also on the
    // failing return.
    QTemporaryDir dir(where + QStringLiteral("/ostrell_bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("bench.mkv"));
    const double before = status_mb("VmRSS");
    // The growth printed at the end is VmHWM, the peak of resident memory, less the value read
    // just before. The peak is reset here so that the earlier cases' higher memory does not count.
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    // std::clock() counts the processor time of the whole process, so threads other than this one
    // are included, unlike in thread_cpu_ms().
    const std::clock_t cpu_start = std::clock();
    VideoWriter video(path);
    std::uint64_t written = 0;
    std::uint64_t number = 0;
    // Frames are written whole, so the total passes the goal by less than one frame. A failure
    // ends the loop early and is reported below.
    while (written < megabytes * 1'000'000 && video.failure().isEmpty()) {
        const QByteArray& frame = pool[number % pool.size()];
        video.add(byte_span(frame), double(number) * 0.033);
        written += std::uint64_t(frame.size());
        ++number;
    }
    // Finishing is part of the measured time. The failure is looked at again afterwards, so an
    // error while finishing also fails the case.
    if (video.failure().isEmpty()) {
        video.finish();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu_seconds = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    if (!video.failure().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: %s\n", qPrintable(video.failure()));
        return false;
    }
    const double rate = double(written) / 1e6 / seconds;
    const double grew = status_mb("VmHWM") - before;
    std::printf("video of %s MB of frames (%s frames of %dx%d) to a file on %s\n",
                qPrintable(QString::number(double(written) / 1e6, 'f', 0)),
                qPrintable(QString::number(number)), frame_width, frame_height,
                qPrintable(where));
    std::printf("  %.0f MB/s (target at least 300: %s), %.0f MB per second of processor time; "
                "memory taken %.1f MB (target under 100: %s)\n\n",
                rate, verdict(rate >= 300), double(written) / 1e6 / cpu_seconds, grew,
                verdict(grew < 100));
    return true;
}

}  // namespace

bool run_history_bench(std::uint64_t video_mb) {
    const std::vector<QByteArray> pool = camera_frames();
    return memory_case(pool) && stepping_case(pool) && video_case(pool, video_mb);
}
