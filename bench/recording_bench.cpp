/*
 * Measures what recording costs the receiving side: a virtual camera streams into a real
 * application window, once without and once with a recording, and the second rate is judged as a
 * share of the first. Each run connects through the window's own controls, follows the byte count
 * from a timer while the event loop turns, and compares it with the bytes the camera reports sent.
 * The recording run then reads its folder back and checks each indexed frame against the camera's
 * saved pool. Recording starts before connecting and stops after disconnecting, so the file can
 * cover the whole stream.
 */
#include "recording_bench.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSet>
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
#include "camsim/camsim_process.h"
#include "common/number_format.h"
#include "gui_timing.h"
#include "recording/recording_layout.h"
#include "support/app_window.h"
#include "support/file_contents.h"
#include "support/recording_dialogs.h"
#include "support/recording_index.h"

namespace {

constexpr double share_target = 0.95;
constexpr double label_target_ms = 0.5;
constexpr const char* frame_size = "1280x960";
constexpr int pool_frames = 8;
// The time of the last progress is known only to about this interval: 5 ms is 0.1 % of a 5 s run.
constexpr int follow_interval_ms = 5;
constexpr int label_interval_ms = 100;
constexpr int end_patience_ms = 60000;
constexpr int settle_ms = 2000;

// What one run measured. Without a recording, label_ms stays empty and the fields from frames down
// keep their defaults.
struct Side {
    double rate_mb_s = 0;
    long long lost = 0;
    std::uint64_t counted = 0;
    std::vector<double> label_ms;  // the recording label's update, each time
    // With a recording: frames in the index, those not the camera's bytes, bytes of stream.bin.
    qsizetype frames = 0;
    qsizetype differing = 0;
    qsizetype stream_bytes = 0;
    QString stopped;  // why the recording stopped by itself, when it did
};

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

std::optional<Side> stream_into_window(int seconds, bool record) {
    QTemporaryDir dir;
    QWidget root;
    auto owned_dialogs = std::make_unique<RecordingDialogs>();
    // Taken before the move: moving the pointer leaves the object in place, and its list of shown
    // messages is read after the run.
    const RecordingDialogs& dialogs = *owned_dialogs;
    OstrellApp app(&root, std::move(owned_dialogs));
    root.show();
    QApplication::processEvents();

    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM),
                         {"--fps", "0", "--frame-pool", QString::number(pool_frames), "--size",
                          frame_size, "--seconds", QString::number(seconds), "--record-pool",
                          dir.filePath("pool"), "--link", dir.filePath("camera")});
    if (camera.device().isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not start: %s\n",
                     camera.process.readAllStandardError().constData());
        return std::nullopt;
    }
    const QString folder = dir.filePath("recording");
    if (record && !app.start_recording(folder)) {
        std::fprintf(stderr, "ostrell_bench: cannot record into %s\n", qUtf8Printable(folder));
        return std::nullopt;
    }
    QElapsedTimer clock;
    find_part<QComboBox>(&root, "port_combo")->setCurrentText(camera.device());
    // Started before the click, so the rate also carries the time taken to connect.
    clock.start();
    find_part<QPushButton>(&root, "connect_btn")->click();
    if (!find_part<QPushButton>(&root, "disconnect_btn")->isEnabled()) {
        std::fprintf(stderr, "ostrell_bench: cannot connect to %s\n",
                     qUtf8Printable(camera.device()));
        return std::nullopt;
    }

    Side side;
    qint64 last_progress_ns = 0;
    // Notes the time only when the count has changed, so that idle time after the last byte does
    // not lower the rate.
    const auto follow_count = [&] {
        const std::uint64_t total = app.capture.stats().total_bytes;
        if (total != side.counted) {
            side.counted = total;
            last_progress_ns = clock.nsecsElapsed();
        }
    };
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, follow_count);
    QTimer label;
    QObject::connect(&label, &QTimer::timeout, [&] {
        // The timer fires in both runs, but the label is updated and timed only with a recording.
        if (record) {
            side.label_ms.push_back(time_ms([&] { app.show_recording(); }));
        }
    });
    QEventLoop loop;
    QObject::connect(&camera.process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Bounds the wait for a camera that does not exit: for 10 seconds of streaming the loop ends
    // after 10 * 1000 + 60000 = 70000 ms.
    QTimer::singleShot(seconds * 1000 + end_patience_ms, &loop, &QEventLoop::quit);
    follow.start(follow_interval_ms);
    label.start(label_interval_ms);
    loop.exec();
    follow.stop();
    label.stop();

    const QByteArray output = camera.process.readAllStandardOutput();
    const std::optional<std::uint64_t> sent = bytes_sent(output);
    if (!sent) {
        std::fprintf(stderr, "ostrell_bench: the virtual camera did not finish: %s\n",
                     output.constData());
        return std::nullopt;
    }
    QElapsedTimer settle;
    settle.start();
    // The camera may exit with bytes still in the link. This thread sleeps without running events,
    // so the count can grow only from another thread; the wait ends at the full count or after 2
    // s, and what is still missing then counts as lost.
    for (follow_count(); side.counted < *sent && settle.elapsed() < settle_ms; follow_count()) {
        QThread::msleep(1);
    }
    find_part<QPushButton>(&root, "disconnect_btn")->click();
    // Bytes per nanosecond times 1e3 is MB/s: 100,000,000 bytes with the last progress at 2e9 ns
    // give 50. A run that received nothing has no progress time and gets 0.
    side.rate_mb_s = last_progress_ns > 0 ? static_cast<double>(side.counted) * 1e3 /
                                                static_cast<double>(last_progress_ns)
                                          : 0.0;
    side.lost = static_cast<long long>(*sent) - static_cast<long long>(side.counted);
    if (!record) {
        return side;
    }
    app.toggle_recording();  // stops it, with everything written
    for (const RecordingDialogs::Shown& shown : dialogs.shown) {
        if (shown.text.startsWith(QStringLiteral("Recording stopped: "))) {
            side.stopped = shown.text;
        }
    }
    // Holds whole file contents, so a recorded frame can be matched to a pool image whatever its
    // place in the stream.
    QSet<QByteArray> pool;
    const QDir pool_dir(dir.filePath("pool"));
    for (const QString& name : pool_dir.entryList(QDir::Files)) {
        pool.insert(file_contents(pool_dir.filePath(name)));
    }
    const QByteArray stream = file_contents(QDir(folder).filePath(recording_layout::stream_file));
    side.stream_bytes = stream.size();
    // A recording that fell behind and stopped, or lost bytes, shows here as lost.
    side.lost = static_cast<long long>(*sent) - stream.size();
    for (const recording_layout::FrameLine& line : index_lines(folder)) {
        const QByteArray frame = file_contents(QDir(folder).filePath(line.file));
        ++side.frames;
        // A frame must be one of the camera's images and also equal its own range of the stream:
        // offset 1000 and size 200 mean bytes 1000 to 1199. Failing both tests still adds only
        // one.
        side.differing += !pool.contains(frame) ||
                          frame != stream.mid(qsizetype(line.offset), qsizetype(line.size));
    }
    return side;
}

}  // namespace

bool run_recording_bench(int seconds) {
    const std::optional<Side> off = stream_into_window(seconds, false);
    // Skipped when the first run failed, so checking the second result alone covers both, and both
    // can be dereferenced below.
    const std::optional<Side> on = off ? stream_into_window(seconds, true) : std::nullopt;
    if (!on) {
        return false;
    }
    std::vector<double> label = on->label_ms;
    std::sort(label.begin(), label.end());
    // The upper middle of the sorted times: with 50 samples, index 25.
    const double label_median = label.empty() ? 0 : label[label.size() / 2];
    const double label_max = label.empty() ? 0 : label.back();
    const double share = off->rate_mb_s > 0 ? on->rate_mb_s / off->rate_mb_s : 0;
    std::printf(
        "Virtual camera at full speed into the connected window (offscreen), %d s without and\n"
        "%d s with a recording, %s frames from a pool of %d; MB = 1e6 bytes\n\n",
        seconds, seconds, frame_size, pool_frames);
    std::printf("  %-30s %12.1f MB/s   (bytes lost %lld)\n", "received, not recording",
                off->rate_mb_s, off->lost);
    std::printf("  %-30s %12.1f MB/s   %.1f%% of not recording, target >= %.0f%%   %s\n",
                "received, recording", on->rate_mb_s, share * 100, share_target * 100,
                verdict(share >= share_target));
    // The count printed is the recording run's, but the verdict also needs the run without a
    // recording to have lost nothing.
    std::printf("  %-30s %12lld        target 0             %s  (%s in stream.bin)\n",
                "bytes lost to the recording", on->lost, verdict(on->lost == 0 && off->lost == 0),
                qPrintable(group_thousands(std::uint64_t(on->stream_bytes))));
    // At least one frame is required, or an empty recording would pass with no differences.
    std::printf("  %-30s %12lld        target 0             %s  (of %lld frames recorded)\n",
                "frames not byte-exact", static_cast<long long>(on->differing),
                verdict(on->differing == 0 && on->frames > 0), static_cast<long long>(on->frames));
    // Judged by the slowest update, not the median, since one long update already holds up the GUI
    // thread.
    std::printf("  %-30s %12.3f ms median, %.3f ms max   target < %.1f ms   %s\n",
                "recording label per tick", label_median, label_max, label_target_ms,
                verdict(label_max < label_target_ms));
    if (!on->stopped.isEmpty()) {
        std::printf("  the recording stopped by itself: %s\n", qUtf8Printable(on->stopped));
    }
    std::printf("\n");
    // A missed target shows only in the printed verdicts; the result says that both runs gave
    // figures.
    return true;
}
