#include "reader_bench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "capture/clock.h"
#include "reader_rig.h"

namespace {

constexpr double reader_target_mb_per_s = 40.0;
constexpr double stop_target_ms = 250;
constexpr int stop_rounds = 5;

}  // namespace

bool run_reader_bench(std::uint64_t megabytes) {
    const Bytes pattern = stream_pattern();
    const std::uint64_t total = megabytes * 1000000;
    const SystemClock clock{};

    std::printf("Reader through a pseudo-terminal at %lld baud, %s bytes per round\n\n",
                static_cast<long long>(reader_baud_rate), grouped(total).c_str());
    std::printf("  %-8s %10s %16s %16s %12s\n", "round", "MB/s", "bytes written", "bytes counted",
                "bytes lost");
    const auto rounds =
        reader_rounds_through(ReaderLink::pseudo_terminal, nullptr, pattern, total, clock);
    if (!rounds) {
        return false;
    }
    const auto [rate, most_lost] = *rounds;
    std::printf("\n  %-22s %10.1f   target >= %.0f MB/s   %s\n", "median MB/s", rate,
                reader_target_mb_per_s, verdict(rate >= reader_target_mb_per_s));
    std::printf("  %-22s %10s   target 0              %s\n", "max bytes lost",
                grouped(most_lost).c_str(), verdict(most_lost == 0));

    std::vector<double> stop_times;
    for (int round = 0; round < stop_rounds; ++round) {
        const std::optional<double> stop_ms = time_stop_while_streaming(pattern, clock);
        if (!stop_ms) {
            return false;
        }
        stop_times.push_back(*stop_ms);
    }
    const double slowest_stop = *std::max_element(stop_times.begin(), stop_times.end());
    std::printf("  %-22s %10.1f   target <= %.0f ms      %s  (median %.1f ms of %d, mid-stream)\n",
                "max stop ms", slowest_stop, stop_target_ms,
                verdict(slowest_stop <= stop_target_ms), median(stop_times), stop_rounds);
    return true;
}
