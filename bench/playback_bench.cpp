/*
 * Measures how fast the window plays back a recording, how much memory that takes and how long the
 * GUI thread is held up. write_recording makes the folder, run_playback_bench opens it in a real
 * window inside this process and drives the event loop by hand until the status label says that
 * the recording ended, and time_capture_path then reads the same stream without a window for
 * comparison. A lateness probe runs on the idle window first, so that the machine's own delays can
 * be told from those of the playback.
 */
#include "playback_bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/ostrell_app.h"
#include "bench_report.h"
#include "camsim/frame_render.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "common/number_format.h"
#include "gui_timing.h"
#include "recording/recording_layout.h"
#include "support/app_window.h"
#include "support/process_memory.h"
#include "support/recording_dialogs.h"

namespace {

constexpr double rate_target_mb_per_s = 300.0;
constexpr double memory_target_mb = 150.0;
constexpr double lateness_target_ms = 50.0;
constexpr int probe_interval_ms = 5;
constexpr int pool_frames = 8;
constexpr std::int64_t frame_interval_us = 40000;  // 25 frames a second
constexpr std::size_t batch = 256 * 1024;          // as the playback reads
// Ten minutes, after which a playback that has not ended counts as failed.
constexpr int end_patience_ms = 600000;
constexpr int idle_probe_ms = 2000;

// Takes its own copy, as it sorts the values. The index is cut down to a whole number: for 4
// values a share of 0.5 gives 1.5 and so the second smallest, and 1.0 gives the largest. The share
// has to lie between 0 and 1.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// Bytes per nanosecond times 1,000 is MB per second: 1e9 bytes in 2e9 ns give 500. A time of zero
// gives 0 and not a division by zero.
double mb_per_s(std::uint64_t bytes, qint64 ns) {
    return ns > 0 ? static_cast<double>(bytes) * 1e3 / static_cast<double>(ns) : 0.0;
}

// Writes a recording folder of about `megabytes` MB into `folder`: the virtual camera's frames in
// turn, each after a few log lines, and frames.csv giving each frame 40 ms after the one before.
// Gives the stream's size, or 0 when it could not be written.
std::uint64_t write_recording(const QString& folder, std::uint64_t megabytes,
                              std::uint64_t& frames) {
    // Only these few pictures are rendered and encoded, then used in turn, so a large recording
    // does not cost an encoding per frame.
    std::vector<QByteArray> pool;
    for (int k = 0; k < pool_frames; ++k) {
        pool.push_back(encode_jpeg(
            render_test_pattern(QSize(1280, 960), std::uint64_t(k + 1), QStringLiteral("12:00:00")),
            85));
    }
    QFile stream(QDir(folder).filePath(QLatin1String(recording_layout::stream_file)));
    QFile index(QDir(folder).filePath(QLatin1String(recording_layout::index_file)));
    if (!stream.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly)) {
        return 0;
    }
    const QDateTime began = QDateTime::currentDateTimeUtc();
    QByteArray index_text = QByteArray(recording_layout::index_header) + '\n';
    QByteArray chunk;
    std::uint64_t written = 0;
    frames = 0;
    // Tested before a frame is added, so the last one is written whole and the stream ends at or a
    // little past the size asked for. A size of 0 writes no frame and gives 0, which the caller
    // takes for a failure.
    while (written + std::uint64_t(chunk.size()) < megabytes * 1000000) {
        // Taken before the counter goes up, so frame 1 is at 0 and frame 26 at 25 x 40,000 =
        // 1,000,000 us, logged as 1.000000.
        const std::int64_t at_us = std::int64_t(frames) * frame_interval_us;
        chunk += QStringLiteral("[%1.%2] cam: exposure 8000 us, gain 12\r\n[%1.%2] frame %3\r\n")
                     .arg(at_us / 1000000)
                     .arg(at_us % 1000000, 6, 10, QLatin1Char('0'))
                     .arg(frames + 1)
                     .toUtf8();
        // Also before the counter goes up: frames 1 and 9 both use the first picture of the pool
        // of 8.
        const QByteArray& frame = pool[frames % pool.size()];
        recording_layout::FrameLine line;
        line.number = ++frames;
        line.file = QStringLiteral("frame_%1.jpg").arg(line.number, 6, 10, QLatin1Char('0'));
        // The position of the frame's first byte in the stream: what is in the file plus what
        // waits in the chunk. It is right only here, after the log lines are added and before the
        // frame is.
        line.offset = written + std::uint64_t(chunk.size());
        line.size = std::uint64_t(frame.size());
        line.first_byte_us = at_us;
        line.last_byte_us = at_us + frame_interval_us / 2;
        index_text += recording_layout::format_frame_line(line, began).toUtf8() + '\n';
        chunk += frame;
        // Writing in pieces of about 8 MiB keeps the stream from piling up in memory. The written
        // count has to grow before the chunk is cleared, or the later offsets would be too small.
        if (chunk.size() > 8 * 1024 * 1024) {
            if (stream.write(chunk) != chunk.size()) {
                return 0;
            }
            written += std::uint64_t(chunk.size());
            chunk.clear();
        }
    }
    // Writes what is left below the 8 MiB mark, and treats a short write as a failure. The index
    // goes out in one piece; its file is closed on return, before the window opens the folder.
    if (stream.write(chunk) != chunk.size() || index.write(index_text) != index_text.size() ||
        !stream.flush()) {
        return 0;
    }
    return written + std::uint64_t(chunk.size());
}

// The capture path alone, on this thread: the stream read in the playback's batches and
// ingested, to tell the reading and the capture state's share of the time apart.
void time_capture_path(const QString& stream_path, std::uint64_t size) {
    const int fd = ::open(stream_path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::vector<std::uint8_t> buffer(batch);
    const SystemClock clock;
    CaptureState capture(clock);
    QElapsedTimer read_only;
    read_only.start();
    // pread takes its position from the argument and leaves the descriptor's own alone, so the
    // second pass can start at 0 again without a seek.
    for (std::uint64_t at = 0; at < size;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off_t(at));
        if (got <= 0) {
            break;
        }
        at += std::uint64_t(got);
    }
    const qint64 read_ns = read_only.nsecsElapsed();
    QElapsedTimer both;
    both.start();
    for (std::uint64_t at = 0; at < size;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off_t(at));
        if (got <= 0) {
            break;
        }
        // Only the bytes just read are passed on; the last batch is usually shorter than the
        // buffer, which still holds older data behind them.
        capture.ingest(std::span(buffer).first(std::size_t(got)));
        at += std::uint64_t(got);
    }
    const qint64 both_ns = both.nsecsElapsed();
    ::close(fd);
    std::printf("  %-30s %12.1f MB/s   (the stream file read in 256 KiB batches, no window)\n",
                "read alone", mb_per_s(size, read_ns));
    // The capture state's share is the difference in time, not in rate: 2,000 MB/s read alone and
    // 500 for both mean 0.5 ms and 2 ms per MB, so 1.5 ms for the ingesting.
    std::printf("  %-30s %12.1f MB/s   (read and ingested by a capture state, no window)\n",
                "read + capture state", mb_per_s(size, both_ns));
}

}  // namespace

bool run_playback_bench(std::uint64_t megabytes) {
    QTemporaryDir dir;
    std::uint64_t frames = 0;
    QElapsedTimer making;
    making.start();
    const std::uint64_t size = write_recording(dir.path(), megabytes, frames);
    if (size == 0) {
        std::fprintf(stderr, "ostrell_bench: cannot write the recording in %s\n",
                     qUtf8Printable(dir.path()));
        return false;
    }
    std::printf(
        "A recording of %s bytes (%s frames of 1280x960 from a pool of %d, log lines between,\n"
        "frames.csv) opened in the shown window (offscreen, refresh tick running) as fast as\n"
        "possible; made in %.1f s; MB = 1e6 bytes\n\n",
        qPrintable(group_thousands(size)), qPrintable(group_thousands(frames)), pool_frames,
        static_cast<double>(making.elapsed()) / 1e3);

    QWidget root;
    OstrellApp app(&root, std::make_unique<RecordingDialogs>());
    root.show();
    QApplication::processEvents();
    // Picks the speed whose data is 0, as fast as possible. It is set before the recording is
    // opened, so the whole playback runs at that speed.
    find_part<QComboBox>(&root, "speed_combo")
        ->setCurrentIndex(find_part<QComboBox>(&root, "speed_combo")->findData(0.0));

    const double resident_before = status_mb("VmRSS");
    // The recording was made in this same process, so without the reset the peak would include the
    // rendering and the chunks.
    const bool peak_reset = reset_peak_memory();
    // How long the probe waits for the capture state's lock, as the tick's steps do.
    std::vector<double> lock_wait_ms;
    // The statistics themselves are dropped; only the time the call takes matters. The callback
    // refers to the app and the list of waits, both declared before the probe and so destroyed
    // after it.
    LatenessProbe probe(probe_interval_ms, [&](double) {
        QElapsedTimer waiting;
        waiting.start();
        app.capture.stats();
        lock_wait_ms.push_back(static_cast<double>(waiting.nsecsElapsed()) / 1e6);
    });
    QElapsedTimer clock;
    clock.start();
    // The same probe on the idle window first: what the machine itself adds.
    probe.start();
    // No exec() is running, so the window's timers and repaints happen only while this loop, or
    // the one below, processes events.
    while (clock.elapsed() < idle_probe_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    probe.stop();
    // The idle delays are put aside and the idle lock waits thrown away, so that the figures
    // printed for the playback hold nothing from before it.
    const std::vector<double> idle_lateness_ms = probe.take();
    lock_wait_ms.clear();
    clock.restart();
    // The clock is already running, so the opening counts towards the played rate. The probe
    // starts only afterwards: the time the opening holds the GUI thread is reported on its own and
    // not as lateness.
    app.open_recording_path(dir.path());
    const double open_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    probe.start();
    // The end is recognised by the label's exact text. If the app's wording changes, this has to
    // follow, or the loop waits the full ten minutes and the case fails.
    const auto ended = [&] {
        return find_part<QLabel>(&root, "status_label")->text() ==
               QStringLiteral("Status: Recording ended");
    };
    while (!ended() && clock.elapsed() < end_patience_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const qint64 took_ns = clock.nsecsElapsed();
    probe.stop();
    // Read before time_capture_path, whose buffer and second capture state live in this process
    // too and would raise the peak.
    const double peak = status_mb("VmHWM");
    const CaptureStats stats = app.capture.stats();
    if (!ended()) {
        std::fprintf(stderr, "ostrell_bench: the recording did not end: %s\n",
                     qUtf8Printable(find_part<QLabel>(&root, "status_label")->text()));
        return false;
    }

    const double rate = mb_per_s(stats.total_bytes, took_ns);
    const std::vector<double>& lateness_ms = probe.lateness_ms();
    // A share of 1.0 is the maximum, so a single late probe is enough to miss the target.
    const double latest = percentile(lateness_ms, 1.0);
    const auto late_probes = std::count_if(lateness_ms.begin(), lateness_ms.end(),
                                           [](double ms) { return ms > lateness_target_ms; });
    std::printf("  %-30s %12.1f MB/s   target >= %.0f MB/s   %s  (%.1f s)\n", "played", rate,
                rate_target_mb_per_s, verdict(rate >= rate_target_mb_per_s),
                static_cast<double>(took_ns) / 1e9);
    std::printf("  %-30s %12s        (%s of %s frames counted, %s broken)\n", "bytes counted",
                qPrintable(group_thousands(stats.total_bytes)),
                qPrintable(group_thousands(stats.frames)), qPrintable(group_thousands(frames)),
                qPrintable(group_thousands(stats.broken_frames)));
    std::printf("  %-30s %12.1f MB     target < %.0f MB      %s%s\n", "peak resident (VmHWM)", peak,
                memory_target_mb, verdict(peak < memory_target_mb),
                peak_reset ? "" : "  (peak not reset: includes the time before)");
    std::printf("  %-30s %12.1f MB\n", "resident before opening", resident_before);
    std::printf("  %-30s %12.1f ms     target <= %.0f ms     %s  (a probe every %d ms)\n",
                "GUI thread: latest probe", latest, lateness_target_ms,
                verdict(latest <= lateness_target_ms), probe_interval_ms);
    std::printf("  %-30s %12.2f ms     median, %.1f ms p99, %lld of %zu probes over %.0f ms\n",
                "GUI thread: probe delay", percentile(lateness_ms, 0.5),
                percentile(lateness_ms, 0.99), static_cast<long long>(late_probes),
                lateness_ms.size(), lateness_target_ms);
    std::printf("  %-30s %12.2f ms     median, %.1f ms p99, %.1f ms max, before opening\n",
                "GUI thread: idle window's delay", percentile(idle_lateness_ms, 0.5),
                percentile(idle_lateness_ms, 0.99), percentile(idle_lateness_ms, 1.0));
    std::printf("  %-30s %12.2f ms     median, %.2f ms p99, %.1f ms max\n",
                "GUI thread: capture lock wait", percentile(lock_wait_ms, 0.5),
                percentile(lock_wait_ms, 0.99), percentile(lock_wait_ms, 1.0));
    std::printf("  %-30s %12.1f ms     (reading frames.csv and starting, on the GUI thread)\n",
                "opening", open_ms);
    time_capture_path(QDir(dir.path()).filePath(QLatin1String(recording_layout::stream_file)),
                      size);
    std::printf("\n");
    // Success means that the capture state counted every byte written, no more and no fewer.
    // Missed targets are only printed and do not change the result.
    return stats.total_bytes == size;
}
