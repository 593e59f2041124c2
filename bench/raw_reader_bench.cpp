#include "raw_reader_bench.h"

#include <QSize>
#include <cstdio>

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
        "%ux%u YUYV frames (%s) through a pseudo-terminal at full speed, %s bytes per round:\n"
        "the reader into the capture state beside cat (to a pipe) on a terminal of its own\n\n",
        frame_width, frame_height, yuyv_framing, grouped(total).c_str());
    std::printf("  %-18s %-6s %10s %16s %16s %12s\n", "reader", "round", "MB/s", "bytes written",
                "bytes counted", "bytes lost");
    const auto reader = reader_rounds_through(ReaderLink::pseudo_terminal, "Ostrell's reader",
                                              pattern, total, clock, framing);
    const auto cat = reader_rounds_through(ReaderLink::cat_on_pseudo_terminal, "cat", pattern,
                                           total, clock, framing);
    if (!reader || !cat) {
        return false;
    }
    std::printf("  load average after: %s\n", load_average().constData());
    const double share = cat->first > 0 ? reader->first / cat->first : 0.0;
    std::printf("\n  %-30s %10.1f MB/s (cat %.1f MB/s, medians)\n", "reader", reader->first,
                cat->first);
    std::printf("  %-30s %10.2f x    target >= %.2f x  %s\n", "reader against cat", share,
                share_of_cat_target, verdict(share >= share_of_cat_target));
    std::printf("  %-30s %10s      target 0          %s\n\n", "reader's max bytes lost",
                grouped(reader->second).c_str(), verdict(reader->second == 0));
    return true;
}
