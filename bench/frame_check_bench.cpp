/*
 * Measures how fast the structural frame check runs on frames made in memory, for two picture
 * sizes. The frames of a size are made before the clock starts, each run then checks all of them,
 * and the median run gives the rate. One failed check ends the benchmark with false, while a
 * missed target is only printed.
 */
#include "frame_check_bench.h"

#include <QSize>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "camsim/frame_stream.h"
#include "common/byte_view.h"
#include "jpeg/frame_check.h"

namespace {

// Enough frames that the pattern's moving parts vary the scan data.
constexpr int frames_per_size = 16;
constexpr double target_mb_per_s = 1000;

}  // namespace

bool run_frame_check_bench(int repeats) {
    std::printf(
        "Structural check of the virtual camera's frames, median of %d runs over %d frames\n\n",
        repeats, frames_per_size);
    std::printf("  %-12s %12s %10s   %-18s %s\n", "size", "bytes/frame", "MB/s", "target",
                "verdict");
    for (const QSize size : {QSize(640, 480), QSize(1280, 960)}) {
        CamsimOptions options;
        options.size = size;
        FrameMaker maker(options);
        std::vector<QByteArray> frames;
        std::size_t total = 0;
        for (int number = 1; number <= frames_per_size; ++number) {
            frames.push_back(
                maker.make(static_cast<std::uint64_t>(number), QStringLiteral("12:34:56.789"))
                    .bytes);
            total += static_cast<std::size_t>(frames.back().size());
        }
        std::vector<double> seconds;
        for (int r = 0; r < repeats; ++r) {
            bool all_fine = true;
            const auto start = std::chrono::steady_clock::now();
            for (const QByteArray& frame : frames) {
                // check_frame's result converts to true when it finds a problem. The call stands
                // before the && so that each frame is still checked after a failure; the other way
                // round, the rest would be skipped.
                all_fine = !check_frame(byte_span(frame)) && all_fine;
            }
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!all_fine) {
                std::fprintf(stderr,
                             "ostrell_bench: a frame of the virtual camera failed the check\n");
                return false;
            }
        }
        std::sort(seconds.begin(), seconds.end());
        // Each run covers `total` bytes, so the median time gives the rate directly. Five runs
        // take index 2, the middle one; four also take index 2, the slower of the middle two.
        // `repeats` must be at least 1, or there is no element to take.
        const double mb_per_s = static_cast<double>(total) / seconds[seconds.size() / 2] / 1e6;
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        std::printf("  %-12s %12zu %10.0f   >= %.0f MB/s      %s\n", qPrintable(name),
                    total / frames_per_size, mb_per_s, target_mb_per_s,
                    mb_per_s >= target_mb_per_s ? "met" : "MISSED");
    }
    std::printf("\n");
    return true;
}
