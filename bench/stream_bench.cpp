/*
 * Measures how fast a connected window takes in a camera stream and what that costs in memory and
 * GUI responsiveness. The window is built first and the camera process started after it; memory is
 * then read as a baseline, and a click on the connect button starts the stream. From there the
 * event loop runs until the camera exits or a time limit passes, while a periodic probe records
 * both its own lateness and the capture state's byte count. The camera's printed total is the
 * reference for lost bytes, so without it there is no report. A missed target shows only in the
 * printed verdicts; the return value speaks for the set-up alone.
 */
#include "stream_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/ostrell_app.h"
#include "bench_report.h"
#include "camsim/camsim_process.h"
#include "common/number_format.h"
#include "gui_timing.h"
#include "support/app_window.h"
#include "support/process_memory.h"
#include "support/recording_dialogs.h"

namespace {

constexpr double rate_target_mb_per_s = 40.0;
constexpr double memory_target_mb = 150.0;
// The test pattern encodes to about 50 KB a frame at this size and the default quality, 85.
constexpr const char* frame_size = "1280x960";
constexpr int pool_frames = 8;
constexpr int probe_interval_ms = 5;
// A probe held up longer than this found the GUI thread busy: a refresh tick, mostly.
constexpr double busy_spell_ms = 10;
// At its end the camera waits for the reader to take the rest; beyond this the run has failed.
constexpr int end_patience_ms = 60000;
// The reader may still be handing its last read to the capture state when the camera ends.
constexpr int settle_ms = 2000;

// Takes a copy because it sorts, which leaves the caller's samples in time order. `share` must lie
// in 0 to 1, and the index is cut down, not rounded or interpolated: with 5 values, 0.5 gives
// index 2, 0.99 gives 3.96 and so index 3, and only 1.0 reaches the worst at index 4. No values
// give 0, which a run without busy spells relies on.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

}  // namespace

bool run_stream_bench(int seconds) {
    // Declared before the camera so that it is destroyed after it: the camera's --link is made in
    // this folder.
    QTemporaryDir dir;
    QWidget root;
    // Dialogs that never wait: the box that says the camera has gone at its end must not hold
    // up the run.
    OstrellApp app(&root, std::make_unique<RecordingDialogs>());
    root.show();
    // Handles the events of the first showing now, so that they fall into the baseline memory and
    // not into the stream's.
    QApplication::processEvents();

    CamsimProcess camera(
        QStringLiteral(OSTRELL_CAMSIM),
        {"--fps", "0", "--frame-pool", QString::number(pool_frames), "--size", frame_size,
         "--seconds", QString::number(seconds), "--link", dir.filePath("camera")});
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return false;
    }

    const QByteArray load_before = load_average();
    const double resident_before = status_mb("VmRSS");
    // VmHWM is the highest value since the process began or since a reset. Where the reset fails
    // the run goes on, and the row printed at the end says what the peak then includes.
    const bool peak_reset = reset_peak_memory();

    QElapsedTimer clock;
    find_part<QComboBox>(&root, "port_combo")->setCurrentText(camera.device());
    // Started before the click, so the time taken to connect counts against the rate.
    clock.start();
    find_part<QPushButton>(&root, "connect_btn")->click();
    if (!find_part<QPushButton>(&root, "disconnect_btn")->isEnabled()) {
        std::fprintf(stderr, "ostrell_bench: cannot connect to %s\n",
                     qUtf8Printable(camera.device()));
        return false;
    }

    std::vector<double> busy_spells_ms;
    std::uint64_t counted = 0;
    qint64 last_progress_ns = 0;
    // The time moves only when the count does, so the quiet stretch between the last byte and the
    // camera's exit does not lower the rate.
    const auto follow_count = [&] {
        const std::uint64_t total = app.capture.stats().total_bytes;
        if (total != counted) {
            counted = total;
            last_progress_ns = clock.nsecsElapsed();
        }
    };
    // How late each probe fires: the time the GUI thread spent on other work, the ticks above all.
    LatenessProbe probe(probe_interval_ms, [&](double gap_ms) {
        if (gap_ms > busy_spell_ms) {
            busy_spells_ms.push_back(gap_ms);
        }
        // Runs on the probe's schedule, so the time of a change is as late as the probe that
        // notices it.
        follow_count();
    });
    QEventLoop loop;
    QObject::connect(&camera.process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A camera that hangs cannot hold the loop for ever: a run of 10 s is ended after 70 s at the
    // latest.
    QTimer::singleShot(seconds * 1000 + end_patience_ms, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    probe.stop();
    const std::vector<double>& lateness_ms = probe.lateness_ms();

    const QByteArray camera_output = camera.process.readAllStandardOutput();
    const std::optional<std::uint64_t> sent = bytes_sent(camera_output);
    if (!sent) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not finish: %s%s\n",
                     camera_output.constData(), camera.process.readAllStandardError().constData());
        return false;
    }
    QElapsedTimer settle;
    settle.start();
    // No events are handled while this thread sleeps, so the loop ends early only if the count
    // rises on another thread. The count is taken afresh before each test, the first included.
    for (follow_count(); counted < *sent && settle.elapsed() < settle_ms; follow_count()) {
        QThread::msleep(1);
    }
    find_part<QPushButton>(&root, "disconnect_btn")->click();
    const double peak = status_mb("VmHWM");

    // Bytes per nanosecond times 1e3 are MB/s: 400,000,000 bytes with the last change at
    // 8,000,000,000 ns make 50. Nothing counted leaves the time at 0, hence the guard.
    const double rate = last_progress_ns > 0 ? static_cast<double>(counted) * 1e3 /
                                                   static_cast<double>(last_progress_ns)
                                             : 0.0;
    // Signed, so that counting more than was sent shows as a negative loss and misses the target
    // too, where an unsigned difference would wrap.
    const auto lost = static_cast<long long>(*sent) - static_cast<long long>(counted);
    const qsizetype summary_start = camera_output.indexOf("Sent ");
    std::printf(
        "Virtual camera into the connected window (offscreen, refresh tick running), %d s,\n"
        "%s frames from a pool of %d, no byte-rate limit; MB = 1e6 bytes\n\n",
        seconds, frame_size, pool_frames);
    std::printf("  camera: %s", camera_output.mid(summary_start).constData());
    std::printf("  load average before: %s, after: %s\n\n", load_before.constData(),
                load_average().constData());
    std::printf("  %-30s %12.1f MB/s   target >= %.0f MB/s   %s\n", "received", rate,
                rate_target_mb_per_s, verdict(rate >= rate_target_mb_per_s));
    std::printf("  %-30s %12lld        target 0             %s  (%s counted of %s sent)\n",
                "bytes lost", lost, verdict(lost == 0), qPrintable(group_thousands(counted)),
                qPrintable(group_thousands(*sent)));
    std::printf("  %-30s %12.1f MB     target <= %.0f MB     %s%s\n", "peak resident (VmHWM)", peak,
                memory_target_mb, verdict(peak <= memory_target_mb),
                peak_reset ? "" : "  (peak not reset: includes the time before the stream)");
    std::printf("  %-30s %12.1f MB     (peak growth %.1f MB)\n", "resident before the stream",
                resident_before, peak - resident_before);
    std::printf("  %-30s %12.2f ms median, %.1f ms p99, %.1f ms max (a probe every %d ms)\n",
                "GUI thread: probe delay", percentile(lateness_ms, 0.5),
                percentile(lateness_ms, 0.99), percentile(lateness_ms, 1.0), probe_interval_ms);
    std::printf("  %-30s %12.1f ms median, %.1f ms max, %zu spells over %.0f ms (mostly ticks)\n\n",
                "GUI thread: busy spells", percentile(busy_spells_ms, 0.5),
                percentile(busy_spells_ms, 1.0), busy_spells_ms.size(), busy_spell_ms);
    return true;
}
