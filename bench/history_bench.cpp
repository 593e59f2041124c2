#include "history_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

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
constexpr int steps = 1000;
constexpr int step_ms = 33;

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<QByteArray> camera_frames() {
    CamsimOptions options;
    options.size = QSize(frame_width, frame_height);
    FrameMaker maker(options);
    const FramePool made(maker, pool_frames, QStringLiteral("12:00:00.000"));
    std::vector<QByteArray> pool;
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
        clock.seconds = clock.seconds + 0.001;
        if (number % 100 == 0) {  // a tick's worth of frames at several MB/s
            history.add(capture.take_new_frames());
            peak = std::max(peak, status_mb("VmRSS"));
        }
    }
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

// Steps back through 1,000 frames, one step every 33 ms: the GUI thread's time per step (the
// key's handling and the events until the next step: deliveries of pictures, paints), and how
// long until the large picture and every thumbnail in view are shown.
bool stepping_case(const std::vector<QByteArray>& pool) {
    FrameHistory history;
    std::vector<CountedFrame> frames;
    for (int k = 1; k <= steps; ++k) {
        frames.push_back({std::uint64_t(k), 0, k * 0.033, k * 0.033 + 0.01,
                          pool[std::size_t(k) % pool.size()], {}});
    }
    history.add(std::move(frames));
    RecordingDialogs dialogs;
    ManualClock clock;
    HistoryPanel panel(history, dialogs, clock, nullptr);
    panel.resize(1200, 800);
    panel.show();
    panel.activateWindow();
    if (!QTest::qWaitForWindowExposed(&panel)) {
        std::fprintf(stderr, "ostrell_bench: the History window did not show\n");
        return false;
    }
    QTest::qWaitFor([&] { return !panel.pictures_pending(); }, 5000);

    std::vector<double> gui_ms;
    std::vector<double> shown_ms;
    std::vector<QElapsedTimer> open;  // steps whose pictures are not all shown yet
    QElapsedTimer slot;
    for (int k = 0; k < steps - 1; ++k) {
        slot.start();
        QElapsedTimer busy;
        busy.start();
        QTest::keyClick(panel.slider, Qt::Key_Left);
        double spent = double(busy.nsecsElapsed()) / 1e6;
        open.emplace_back();
        open.back().start();
        while (slot.elapsed() < step_ms) {
            busy.restart();
            QCoreApplication::processEvents();
            spent += double(busy.nsecsElapsed()) / 1e6;
            if (!open.empty() && !panel.pictures_pending()) {
                for (const QElapsedTimer& step : open) {
                    shown_ms.push_back(double(step.nsecsElapsed()) / 1e6);
                }
                open.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gui_ms.push_back(spent);
    }
    QTest::qWaitFor([&] { return !panel.pictures_pending(); }, 5000);
    for (const QElapsedTimer& step : open) {
        shown_ms.push_back(double(step.nsecsElapsed()) / 1e6);
    }
    const double gui_median = median(gui_ms);
    const double gui_worst = *std::max_element(gui_ms.begin(), gui_ms.end());
    const double shown_median = median(shown_ms);
    const double shown_worst = *std::max_element(shown_ms.begin(), shown_ms.end());
    std::printf("History window stepped back through %d frames of %dx%d, one step every %d ms "
                "(%zu thumbnails in view)\n",
                steps, frame_width, frame_height, step_ms, panel.strip->count_in_view());
    std::printf("  GUI thread per step: median %.2f ms (target at most 5: %s), worst %.2f ms "
                "(target at most 16: %s)\n",
                gui_median, verdict(gui_median <= 5), gui_worst, verdict(gui_worst <= 16));
    std::printf("  large picture and thumbnails in view shown: median %.1f ms, worst %.1f ms "
                "after the step (target at most 100: %s)\n\n",
                shown_median, shown_worst, verdict(shown_worst <= 100));
    return true;
}

// `megabytes` of the camera's frames to a video: MB/s, and the memory it took.
bool video_case(const std::vector<QByteArray>& pool, std::uint64_t megabytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mkv"));
    const double before = status_mb("VmRSS");
    reset_peak_memory();
    QElapsedTimer timer;
    timer.start();
    VideoWriter video(path);
    std::uint64_t written = 0;
    std::uint64_t number = 0;
    while (written < megabytes * 1'000'000 && video.failure().isEmpty()) {
        const QByteArray& frame = pool[number % pool.size()];
        video.add(byte_span(frame), double(number) * 0.033);
        written += std::uint64_t(frame.size());
        ++number;
    }
    if (video.failure().isEmpty()) {
        video.finish();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!video.failure().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: %s\n", qPrintable(video.failure()));
        return false;
    }
    const double rate = double(written) / 1e6 / seconds;
    const double grew = status_mb("VmHWM") - before;
    std::printf("video of %s MB of frames (%s frames of %dx%d) to a file on %s\n",
                qPrintable(QString::number(double(written) / 1e6, 'f', 0)),
                qPrintable(QString::number(number)), frame_width, frame_height,
                qPrintable(QDir::tempPath()));
    std::printf("  %.0f MB/s (target at least 300: %s); memory taken %.1f MB (target under 100: "
                "%s)\n\n",
                rate, verdict(rate >= 300), grew, verdict(grew < 100));
    return true;
}

}  // namespace

bool run_history_bench(std::uint64_t video_mb) {
    const std::vector<QByteArray> pool = camera_frames();
    return memory_case(pool) && stepping_case(pool) && video_case(pool, video_mb);
}
