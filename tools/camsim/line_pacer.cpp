/*
 * Works out when bytes have left a serial line and when frames are due; it only computes times and
 * leaves the waiting to the caller. Each class remembers its last result, so calls must follow the
 * order of events.
 */
#include "camsim/line_pacer.h"

#include <algorithm>

namespace {

constexpr double bits_per_byte = 10;
constexpr double chunk_seconds = 0.01;
// Without a limit: enough to keep a fast reader busy, small enough to stop promptly.
constexpr std::size_t unlimited_chunk = 64 * 1024;

PaceClock::duration seconds(double value) {
    return std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

double line_bytes_per_second(std::int64_t baud) {
    return static_cast<double>(baud) / bits_per_byte;
}

LinePacer::LinePacer(double bytes_per_second) : bytes_per_second(bytes_per_second) {}

std::size_t LinePacer::chunk_size() const {
    if (bytes_per_second <= 0) {
        return unlimited_chunk;
    }
    // 11520 bytes per second give 115. Below 100 the product truncates to 0, and a chunk of 0
    // would send nothing.
    return std::max<std::size_t>(1, static_cast<std::size_t>(bytes_per_second * chunk_seconds));
}

PaceClock::time_point LinePacer::send(PaceClock::time_point now, std::size_t bytes) {
    if (bytes_per_second <= 0) {
        return now;
    }
    line_free = std::max(line_free, now) + seconds(static_cast<double>(bytes) / bytes_per_second);
    return line_free;
}

FrameClock::FrameClock(double fps) : period(fps > 0 ? seconds(1 / fps) : PaceClock::duration{}) {}

PaceClock::time_point FrameClock::next_due(PaceClock::time_point now) {
    // At 25 fps, with the last frame due at 40 ms, asking at 70 gives 80, but asking at 100 gives
    // 100 and then 140.
    last_due = started ? std::max(last_due + period, now) : now;
    started = true;
    return last_due;
}
