/*
 * Measures how fast the window's reader takes YUYV frames from a pseudo-terminal and compares it
 * with cat reading the same bytes. The eight-frame pattern is built once up front, and each round
 * sends `total` bytes of it, first through the window's reader and then through cat. The rates are
 * collected per round and compared by their medians, while lost bytes are judged by the worst
 * round. A failed set-up in either reader ends the run before the summary is printed.
 */
#include "raw_reader_bench.h"

#include <QSize>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "camsim/raw_frames.h"
#include "capture/clock.h"
#include "reader_rig.h"

namespace {

constexpr double share_of_cat_target = 0.95;
constexpr std::uint32_t frame_width = 640;
constexpr std::uint32_t frame_height = 480;
constexpr int pattern_frames = 8;
constexpr const char* yuyv_framing = "sync=A55A5AA5,640x480,yuyv";

// Frames of the virtual camera's test pattern after their sync word, with a device's log line
// between them.
Bytes yuyv_stream(const Framing& framing) {
    Bytes out;
    for (int k = 0; k < pattern_frames; ++k) {
        const QByteArray line = QByteArray("cam: frame ") + QByteArray::number(k) + " sent\r\n";
        // At two bytes a pixel a frame holds 640 x 480 x 2 = 614,400 bytes of pixels, rendered
        // here before any round starts, so rendering takes no time from the writer.
        const QByteArray frame = framed_payload(
            framing, FrameFormat::yuyv, frame_width, frame_height, std::uint32_t(k),
            encode_pixels(render_test_pattern(QSize(frame_width, frame_height), std::uint64_t(k),
                                              QStringLiteral("12:00:00")),
                          FrameFormat::yuyv));
        out.insert(out.end(), line.begin(), line.end());
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

}  // namespace

bool run_raw_reader_bench(std::uint64_t megabytes) {
    const Framing framing = parse_framing(yuyv_framing).framing;
    const Bytes pattern = yuyv_stream(framing);
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};

    std::printf(
        "%ux%u YUYV frames (%s) through a pseudo-terminal at full speed, %s bytes per round\n\n",
        frame_width, frame_height, yuyv_framing, grouped(total).c_str());
    std::printf("  %-18s %-6s %10s %16s %16s %12s\n", "reader", "round", "MB/s", "bytes written",
                "bytes counted", "bytes lost");
    // The window's reader, finding the frames by their sync word, then cat on a terminal of its
    // own, round after round, so that the load of the machine falls on each alike.
    std::vector<double> window_rates;
    std::vector<double> cat_rates;
    std::uint64_t most_lost = 0;
    for (int round = 1; round <= reader_rounds; ++round) {
        const auto window = reader_rounds_through(ReaderLink::pseudo_terminal, "window", pattern,
                                                  total, clock, 1, round, framing);
        // When the window's round failed, cat is not run and stays empty, so the check below
        // catches a failure of either one.
        const std::optional<double> cat =
            window ? program_rounds_through(ReaderProgram::cat, "cat", pattern, total, 1, round)
                   : std::nullopt;
        if (!cat) {
            return false;
        }
        window_rates.push_back(window->first);
        // The worst round is kept, not the sum: losses of 0, 12 and 3 bytes report 12.
        most_lost = std::max(most_lost, window->second);
        cat_rates.push_back(*cat);
    }
    const double rate = median(window_rates);
    const double cat_rate = median(cat_rates);
    // A cat rate of zero gives a ratio of 0.00, which misses the target, instead of a division by
    // zero.
    const double ratio = cat_rate > 0 ? rate / cat_rate : 0.0;
    std::printf("  load average after: %s\n\n", load_average().constData());
    std::printf("  %-22s %10.1f   (cat %.1f MB/s, medians)\n", "window MB/s", rate, cat_rate);
    std::printf("  %-22s %10.2f   target >= %.2f x     %s\n", "window / cat", ratio,
                share_of_cat_target, verdict(ratio >= share_of_cat_target));
    std::printf("  %-22s %10s   target 0              %s\n\n", "max bytes lost",
                grouped(most_lost).c_str(), verdict(most_lost == 0));
    // True means that the measurements were made; a missed target shows in the printed verdicts
    // alone.
    return true;
}
