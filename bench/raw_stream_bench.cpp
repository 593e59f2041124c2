/*
 * Runs the real window against a virtual camera process and measures refresh time, conversion time
 * and lost frames together. The camera's stream enters the app's capture state, which a timer on
 * the GUI thread displays while a second thread converts the same images. The event loop runs
 * until the camera exits or the patience runs out. The camera's own output then says how much was
 * sent, and the run waits for the capture state to catch up before it disconnects. The converting
 * thread has to be finished before its results are read.
 */
#include "raw_stream_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/ostrell_app.h"
#include "bench_report.h"
#include "camsim/camsim_process.h"
#include "frames/framing.h"
#include "gui_timing.h"
#include "pixels/raw_image.h"
#include "support/app_window.h"
#include "support/recording_dialogs.h"

namespace {

// Applied to the median tick and to the worst one alike, each with its own verdict.
constexpr double tick_target_ms = 5.0;
constexpr double conversion_target_ms = 2.0;
constexpr const char* frame_size = "320x240";
constexpr int frames_per_second = 30;
// The window's own refresh interval: the ticks timed here stand in for its timer's.
constexpr int tick_interval_ms = 500;
// How often the converting thread looks for frames it has not converted.
constexpr auto conversion_poll = std::chrono::milliseconds(2);
// At its end the camera waits for the reader to take the rest; beyond this the run has failed.
constexpr int end_patience_ms = 60000;
// Upper bound on the wait for bytes still on their way to the capture state once the camera has
// exited.
constexpr int settle_ms = 2000;

double worst(const std::vector<double>& values) {
    // An empty list has no largest element, and dereferencing the end iterator would be undefined,
    // hence the zero.
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double median_or_zero(const std::vector<double>& values) {
    return values.empty() ? 0.0 : median(values);
}

// Converts each new frame of the window's image list, as a viewer of raw frames would off the
// GUI thread, and times each conversion; what did not convert is counted.
class ConvertingThread {
public:
    // The thread starts inside the constructor and keeps a reference to `capture`, which must
    // therefore outlive this object.
    explicit ConvertingThread(const CaptureState& capture)
        : worker([this, &capture] { run(capture); }) {}
    ~ConvertingThread() { finish(); }
    ConvertingThread(const ConvertingThread&) = delete;
    ConvertingThread& operator=(const ConvertingThread&) = delete;

    // May be called more than once: after the first join the worker is no longer joinable, so the
    // destructor's call does nothing. It blocks until the current pass over the image list and the
    // short sleep after it are over.
    void finish() {
        done = true;
        if (worker.joinable()) {
            worker.join();
        }
    }
    // Read after finish().
    std::vector<double> times_ms;
    std::uint64_t failed = 0;

private:
    void run(const CaptureState& capture) {
        RawImageConverter converter;
        std::optional<std::uint64_t> last;
        while (!done) {
            for (const ImageInfo& image : capture.copy_images()) {
                // The list is fetched whole on each poll, so the sequence number tells new frames
                // from old. With `last` at 7 and a list of 6, 7, 8 and 9, frames 8 and 9 are
                // converted. Images without a sequence number are passed over.
                if (!image.sequence || (last && *image.sequence <= *last)) {
                    continue;
                }
                // Set before the conversion, so a frame that fails is counted once and not tried
                // again at the next poll.
                last = image.sequence;
                // The frame is a view into `image.data` and owns no pixels, so `image` must stay
                // alive until convert() returns.
                const RawFrame frame{
                    std::span(reinterpret_cast<const std::uint8_t*>(image.data.constData()),
                              std::size_t(image.data.size())),
                    image.format, image.width, image.height};
                bool converted = false;
                times_ms.push_back(
                    time_ms([&] { converted = !converter.convert(frame).isNull(); }));
                failed += converted ? 0 : 1;
            }
            std::this_thread::sleep_for(conversion_poll);
        }
    }

    // Declared before `worker`, as the result fields are, because members are initialised in this
    // order and the thread uses them as soon as it starts.
    std::atomic<bool> done{false};
    std::thread worker;
};

}  // namespace

bool run_raw_stream_bench(int seconds) {
    // Declared before the camera so that it is destroyed after it: the camera's device link lies
    // in this folder.
    QTemporaryDir dir;
    QWidget root;
    OstrellApp app(&root, std::make_unique<RecordingDialogs>());
    root.show();
    QApplication::processEvents();

    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM),
                         {"--framing", "header", "--pixel-format", "rgb565le", "--size", frame_size,
                          "--fps", QString::number(frames_per_second), "--seconds",
                          QString::number(seconds), "--link", dir.filePath("camera")});
    // An empty device name means that there is nothing to connect to, so the camera's error output
    // is passed on.
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return false;
    }
    const QByteArray load_before = load_average();
    // As `ostrell --port DEVICE --framing header --connect` starts the window.
    StartOptions start;
    start.port = camera.device();
    start.framing = parse_framing("header").framing;
    start.connect = true;
    app.apply_start_options(start);
    // The button's state serves as the test of whether the connection was made.
    if (!find_part<QPushButton>(&root, "disconnect_btn")->isEnabled()) {
        std::fprintf(stderr, "ostrell_bench: cannot connect to %s\n",
                     qUtf8Printable(camera.device()));
        return false;
    }

    // Declared after `app`, so that leaving this function joins the thread before the capture
    // state it reads is destroyed.
    ConvertingThread converting(app.capture);
    // Each tick timed here restarts the window's own timer, so every tick is one of these.
    std::vector<double> ticks_ms;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout,
                     [&] { ticks_ms.push_back(time_ms([&] { app.update_display(); })); });
    ticking.start(tick_interval_ms);
    QEventLoop loop;
    QObject::connect(&camera.process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A way out if the camera hangs: for a run of 10 s the loop ends after 70,000 ms at the
    // latest.
    QTimer::singleShot(seconds * 1000 + end_patience_ms, &loop, &QEventLoop::quit);
    loop.exec();

    // Reading drains the process's buffer, so the text is kept and both results are parsed from
    // the one copy.
    const QByteArray camera_output = camera.process.readAllStandardOutput();
    const std::optional<std::uint64_t> sent = bytes_sent(camera_output);
    const std::optional<FrameCounts> frames = frame_counts(camera_output);
    if (!sent || !frames) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not finish: %s%s\n",
                     camera_output.constData(), camera.process.readAllStandardError().constData());
        return false;
    }
    QElapsedTimer settle;
    settle.start();
    // The camera's exit does not mean that its last bytes have been counted. Without this wait
    // they could show up as lost frames.
    while (app.capture.stats().total_bytes < *sent && settle.elapsed() < settle_ms) {
        QThread::msleep(1);
    }
    // Lets events queued during the wait above reach the window before the ticks stop.
    QApplication::processEvents();
    ticking.stop();
    // Joins the thread, since `times_ms` and `failed` have no lock and may be read here once it
    // has ended.
    converting.finish();
    find_part<QPushButton>(&root, "disconnect_btn")->click();

    const CaptureStats stats = app.capture.stats();
    // Signed, so that a surplus does not wrap: 300 sent and 298 counted give 2, while 301 counted
    // give -1, which also misses the target of 0.
    const auto lost = static_cast<long long>(frames->sent) - static_cast<long long>(stats.frames);
    const double tick_median = median_or_zero(ticks_ms);
    const double tick_worst = worst(ticks_ms);
    const double conversion_median = median_or_zero(converting.times_ms);
    const double conversion_worst = worst(converting.times_ms);
    std::printf(
        "Virtual camera into the shown window (offscreen), %d s of %s RGB565 frames in the camera "
        "header at %d frames/s,\na tick every %d ms as the window's own\n\n",
        seconds, frame_size, frames_per_second, tick_interval_ms);
    std::printf("  camera: %s", camera_output.mid(camera_output.indexOf("Sent ")).constData());
    std::printf("  load average before: %s, after: %s\n\n", load_before.constData(),
                load_average().constData());
    std::printf("  %-30s %8.2f ms  target <= %.0f ms  %s  (worst %.2f ms, %zu ticks)\n",
                "tick, median", tick_median, tick_target_ms, verdict(tick_median <= tick_target_ms),
                tick_worst, ticks_ms.size());
    std::printf("  %-30s %8.2f ms  target <= %.0f ms  %s\n", "tick, worst", tick_worst,
                tick_target_ms, verdict(tick_worst <= tick_target_ms));
    // Judged by the worst conversion; the median is printed for comparison. Failed conversions are
    // included in the times and the frame count.
    std::printf(
        "  %-30s %8.2f ms  target <= %.0f ms  %s  (median %.2f ms, %zu frames, %llu failed; "
        "own thread)\n",
        "conversion per frame, worst", conversion_worst, conversion_target_ms,
        verdict(conversion_worst <= conversion_target_ms), conversion_median,
        converting.times_ms.size(), static_cast<unsigned long long>(converting.failed));
    std::printf(
        "  %-30s %8lld     target 0        %s  (%s counted of %s sent; %s dropped by the "
        "device, %s resyncs)\n\n",
        "frames lost", lost, verdict(lost == 0), grouped(stats.frames).c_str(),
        grouped(frames->sent).c_str(), grouped(stats.finder_counts.dropped).c_str(),
        grouped(stats.finder_counts.resyncs).c_str());
    return true;
}
