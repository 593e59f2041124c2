/*
 * Measures the window's reader on a pseudo-terminal in two stages: sustained throughput, then the
 * time to stop it mid-stream. In the first stage the window's reader, cat and ostrell-capture take
 * turns on the same pattern, and the medians of their rates are compared with a fixed target and
 * with cat. The second stage stops a streaming reader several times and judges the slowest stop. A
 * set-up failure in either stage ends the run at once.
 */
#include "reader_bench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "capture/clock.h"
#include "reader_rig.h"

namespace {

constexpr double reader_target_mb_per_s = 40.0;
// Compared with the slowest of the stops, not with their median.
constexpr double stop_target_ms = 250;
constexpr double cat_ratio_target = 0.95;
constexpr int stop_rounds = 5;

}  // namespace

bool run_reader_bench(std::uint64_t megabytes) {
    const Bytes pattern = stream_pattern();
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};

    std::printf("Reader through a pseudo-terminal at %lld baud, %s bytes per round\n\n",
                static_cast<long long>(reader_baud_rate), grouped(total).c_str());
    std::printf("  %-18s %-6s %10s %16s %16s %12s\n", "reader", "round", "MB/s", "bytes written",
                "bytes counted", "bytes lost");
    // The window's reader (the link and the capture state, as Connect opens them), then `cat`
    // and ostrell-capture --port on terminals of their own, round after round, so that the load
    // of the machine falls on each alike.
    std::vector<double> window_rates;
    std::vector<double> cat_rates;
    std::vector<double> capture_rates;
    std::uint64_t most_lost = 0;
    for (int round = 0; round < reader_rounds; ++round) {
        const auto window = reader_rounds_through(ReaderLink::pseudo_terminal, "window", pattern,
                                                  total, clock, 1, round + 1);
        // Each program runs only if the one before it succeeded, so a failure passes down the
        // chain and the single check on `capture` covers all three. It also makes the dereference
        // of `window` and `cat` below valid.
        const std::optional<double> cat =
            window ? program_rounds_through(ReaderProgram::cat, "cat", pattern, total, 1, round + 1)
                   : std::nullopt;
        const std::optional<double> capture =
            cat ? program_rounds_through(ReaderProgram::capture, "ostrell-capture", pattern, total,
                                         1)
                : std::nullopt;
        if (!capture) {
            return false;
        }
        window_rates.push_back(window->first);
        // Keeps the worst single round, so one lossy round fails the target even when the others
        // lost nothing.
        most_lost = std::max(most_lost, window->second);
        cat_rates.push_back(*cat);
        capture_rates.push_back(*capture);
    }
    const double rate = median(window_rates);
    const double cat_rate = median(cat_rates);
    const double capture_rate = median(capture_rates);
    std::printf("\n  %-22s %10.1f   target >= %.0f MB/s   %s\n", "median MB/s", rate,
                reader_target_mb_per_s, verdict(rate >= reader_target_mb_per_s));
    std::printf("  %-22s %10s   target 0              %s\n", "max bytes lost",
                grouped(most_lost).c_str(), verdict(most_lost == 0));
    std::printf("  %-22s %10.1f   (MB/s, the same bytes through its own terminal)\n", "cat",
                cat_rate);
    for (const auto& [name, value] :
         {std::pair{"window / cat", rate}, std::pair{"ostrell-capture / cat", capture_rate}}) {
        // Both are measured against the same cat median: with cat at 50 MB/s, a reader at 48
        // scores 0.96 and passes, and one at 45 scores 0.90 and does not.
        const double ratio = value / cat_rate;
        std::printf("  %-22s %10.2f   target >= %.2f x     %s\n", name, ratio, cat_ratio_target,
                    verdict(ratio >= cat_ratio_target));
    }

    std::vector<double> stop_times;
    for (int round = 0; round < stop_rounds; ++round) {
        // Each call sets up a new terminal and reader, so no stop is affected by the one before
        // it.
        const std::optional<double> stop_ms = time_stop_while_streaming(pattern, clock);
        if (!stop_ms) {
            return false;
        }
        stop_times.push_back(*stop_ms);
    }
    // The list cannot be empty here, because each of the `stop_rounds` passes either added a time
    // or returned.
    const double slowest_stop = *std::max_element(stop_times.begin(), stop_times.end());
    std::printf("  %-22s %10.1f   target <= %.0f ms      %s  (median %.1f ms of %d, mid-stream)\n",
                "max stop ms", slowest_stop, stop_target_ms,
                verdict(slowest_stop <= stop_target_ms), median(stop_times), stop_rounds);
    return true;
}
