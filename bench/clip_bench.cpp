/*
 * Measures a whole clip export as its user meets it: how long until the result arrives, and how
 * late the GUI thread's events run meanwhile. The frames are rendered before the clock starts, the
 * job bar runs the export, and this function keeps the event loop turning until the bar hands back
 * the result. A slow clip still returns true; a failed one does not.
 */
#include "clip_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "capture/capture_state.h"
#include "gui_timing.h"
#include "history/clip_export.h"
#include "picture/decoded_picture.h"
#include "widgets/job_progress_bar.h"

namespace {

// At 30 frames a second this is 10 s of recording, so the write target asks for at least real
// time.
constexpr int frame_count = 300;
constexpr double write_target_s = 10.0;
constexpr double lateness_target_ms = 16.0;
constexpr int probe_interval_ms = 5;

}  // namespace

// The camera's test pattern at 30 frames a second, its clock text changing in each, written at
// the recorded timing, labelled, 640 wide, through the job bar the History window runs it with.
bool run_clip_bench() {
    // Shared with the job, whose function holds its own reference, so the frames live as long as
    // either needs them.
    auto frames = std::make_shared<std::vector<CountedFrame>>();
    for (int k = 0; k < frame_count; ++k) {
        CountedFrame frame;
        frame.number = std::uint64_t(k + 1);
        // Floating-point seconds: k = 45 gives 1.5. The clock text below divides whole numbers, so
        // the same frame reads 12:00:1 and the text changes every 30 frames, while the frame
        // number passed beside it changes in each.
        frame.last_byte_time = frame.first_byte_time = k / 30.0;
        frame.data = encode_jpeg(render_test_pattern(QSize(640, 480), frame.number,
                                                     QStringLiteral("12:00:%1").arg(k / 30)),
                                 85);
        frames->push_back(std::move(frame));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.gif"));
    JobProgressBar bar;
    bar.show();
    std::optional<ClipExport> result;
    LatenessProbe probe(probe_interval_ms);
    QElapsedTimer clock;
    clock.start();
    probe.start();
    bar.run(
        "clip_bench", QStringLiteral("Writing clip"), frames->size(),
        [frames, path](JobProgress& progress) {
            return export_clip(
                *frames, path, {ClipFormat::gif, 640, 0, true}, std::nullopt,
                [](const CountedFrame& frame, int width) {
                    return make_decoded_picture(frame.data, width).image;
                },
                progress);
        },
        [&](const ClipExport& exported) { result = exported; });
    // Processing events is what lets the bar deliver its result and the probe take its readings.
    while (!result) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double seconds = double(clock.elapsed()) / 1000;
    probe.stop();
    if (!result->failure.isEmpty()) {
        std::printf("Clip: not written: %s\n\n", qUtf8Printable(result->failure));
        return false;
    }
    const std::vector<double>& lateness_ms = probe.lateness_ms();
    // With no readings max_element would return end(), which must not be dereferenced.
    const double latest =
        lateness_ms.empty() ? 0 : *std::max_element(lateness_ms.begin(), lateness_ms.end());
    std::printf(
        "A GIF clip of %d frames of 640 x 480 (recorded timing, labelled), %s bytes:\n"
        "  %-44s %7.2f s   target <= %.0f s   %s\n"
        "  %-44s %7.1f ms  target <= %.0f ms  %s\n\n",
        frame_count, grouped(result->bytes).c_str(), "written in", seconds, write_target_s,
        verdict(seconds <= write_target_s), "GUI thread: latest probe", latest, lateness_target_ms,
        verdict(latest <= lateness_target_ms));
    return true;
}
