/*
 * Compares the capture path's throughput over loopback TCP with that over a pseudo-terminal, in
 * two parts. The first writes a prepared pattern in rounds through each kind of link and sets the
 * TCP median against a target. The second starts the camera process once per kind of link and
 * polls the capture state's byte count from this thread, with no window and no event loop. A
 * failed set-up in either part ends the whole run with false; a missed target is only printed.
 */
#include "tcp_bench.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "bench_report.h"
#include "camsim/camsim_process.h"
#include "capture/capture_state.h"
#include "capture/clock.h"
#include "capture/link_supervisor.h"
#include "reader_rig.h"

namespace {

constexpr double tcp_target_mb_per_s = 300.0;
constexpr auto camera_poll_interval = std::chrono::milliseconds(1);

// The virtual camera at full speed for `seconds` into the link and the capture state, as the
// window connects to it: through its pseudo-terminal, or over TCP with --listen. The rate is
// taken from the first byte counted to the last.
struct CameraIntoLink {
    // Stays 0 when the count changed fewer than two times, since there is then no span to divide
    // by.
    double mb_per_s = 0;
    std::uint64_t sent = 0;
    std::uint64_t counted = 0;
};

// Returns nothing when the camera, the connection or the camera's closing report fails, after
// printing why to stderr.
std::optional<CameraIntoLink> camera_into_link(bool over_tcp, int seconds, const Clock& clock) {
    QStringList arguments{"--frame-pool", "8",        "--fps",     "0",
                          "--size",       "1280x960", "--seconds", QString::number(seconds)};
    if (over_tcp) {
        // Port 0 lets the system pick a free port, so the address to connect to has to come from
        // camera.device().
        arguments << "--listen"
                  << "127.0.0.1:0";
    }
    CamsimProcess camera(QStringLiteral(OSTRELL_CAMSIM), arguments);
    CaptureState capture(clock);
    LinkSupervisor link(capture);
    // An empty string means no failure so far. Each step runs only if the one before it left the
    // string empty, so the message names the first thing that went wrong.
    QString failure = camera.device().isEmpty()
                          ? QStringLiteral("no camera")
                          : link.connect_to(camera.device(), reader_baud_rate);
    if (failure.isEmpty() && !wait_while(link, LinkSupervisor::State::connecting)) {
        failure = camera.device() + QStringLiteral(": the connection was not made");
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "ostrell_bench: cannot open %s\n", qUtf8Printable(failure));
        return std::nullopt;
    }
    std::optional<SteadyClock::time_point> first;
    auto last = SteadyClock::now();
    std::uint64_t counted = 0;
    std::optional<std::uint64_t> sent;
    // Two minutes beyond the camera's own run, so a stalled link ends the polling: 10 s of
    // streaming is given up after 130 s.
    const auto give_up = SteadyClock::now() + std::chrono::seconds(seconds + 120);
    // The camera's exit alone does not end the loop: bytes still on their way through the link
    // have to be counted first.
    while (SteadyClock::now() < give_up && (!sent || counted < *sent)) {
        std::this_thread::sleep_for(camera_poll_interval);
        const std::uint64_t now_counted = capture.stats().total_bytes;
        if (now_counted != counted) {
            counted = now_counted;
            last = SteadyClock::now();
            // Sets the start once, at the first change seen; later passes keep the value already
            // there. 3,000,000,000 bytes with 10 s between the first and last change make 300
            // MB/s.
            first = first.value_or(last);
        }
        if (!sent && camera.process.state() == QProcess::NotRunning) {
            sent = bytes_sent(camera.process.readAllStandardOutput());
            if (!sent) {
                std::fprintf(stderr, "ostrell_bench: the camera did not say what it sent\n");
                return std::nullopt;
            }
        } else if (!sent) {
            // QProcess learns of its child's end from an event loop or from a wait call. No event
            // loop runs here, so without this call the state would stay at Running and the total
            // would never be read. A timeout of 0 keeps the polling from blocking.
            camera.process.waitForFinished(0);
        }
    }
    link.stop();
    const double span = first ? std::chrono::duration<double>(last - *first).count() : 0;
    return CameraIntoLink{span > 0 ? static_cast<double>(counted) / span / 1e6 : 0.0,
                          sent.value_or(0), counted};
}

}  // namespace

bool run_tcp_bench(std::uint64_t megabytes, int camera_seconds) {
    const Bytes pattern = stream_pattern();
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};
    std::printf(
        "The capture path over loopback TCP beside a pseudo-terminal: pre-made frames written as\n"
        "fast as the link takes them, %s bytes per round, into the link and the capture state\n\n",
        grouped(total).c_str());
    std::printf("  %-18s %-6s %10s %16s %16s %12s\n", "link", "round", "MB/s", "bytes written",
                "bytes counted", "bytes lost");
    const auto pty = reader_rounds_through(ReaderLink::pseudo_terminal, "pseudo-terminal", pattern,
                                           total, clock);
    // Skipped when the pseudo-terminal rounds failed, so the single test of `tcp` below covers
    // both links, and `pty` is known to hold a value after it.
    const auto tcp =
        pty ? reader_rounds_through(ReaderLink::loopback_tcp, "loopback TCP", pattern, total, clock)
            : std::nullopt;
    if (!tcp) {
        return false;
    }
    std::printf("\n  %-34s %10.1f\n", "pseudo-terminal median MB/s", pty->first);
    std::printf("  %-34s %10.1f   target >= %.0f MB/s   %s\n", "loopback TCP median MB/s",
                tcp->first, tcp_target_mb_per_s, verdict(tcp->first >= tcp_target_mb_per_s));
    // The larger loss of the two links is shown, and one lost byte on either misses the target.
    std::printf("  %-34s %10s   target 0              %s\n", "max bytes lost (either link)",
                grouped(std::max(pty->second, tcp->second)).c_str(),
                verdict(pty->second == 0 && tcp->second == 0));

    std::printf(
        "\nThe virtual camera at full speed (--frame-pool 8 --fps 0, 1280x960) for %d s into the\n"
        "link and the capture state; the camera's own pace bounds these\n\n",
        camera_seconds);
    std::printf("  %-18s %10s %16s %16s %12s\n", "link", "MB/s", "bytes sent", "bytes counted",
                "bytes lost");
    for (const bool over_tcp : {false, true}) {
        const std::optional<CameraIntoLink> run = camera_into_link(over_tcp, camera_seconds, clock);
        if (!run) {
            return false;
        }
        std::printf("  %-18s %10.1f %16s %16s %12s\n",
                    over_tcp ? "loopback TCP" : "pseudo-terminal", run->mb_per_s,
                    grouped(run->sent).c_str(), grouped(run->counted).c_str(),
                    grouped(run->sent - std::min(run->sent, run->counted)).c_str());
    }
    std::printf("\n");
    return true;
}
