#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

using PaceClock = std::chrono::steady_clock;

// Bytes per second on a line of `baud` with 8N1 framing: a start bit, eight data bits and a
// stop bit per byte. 0 for 0: no limit.
double line_bytes_per_second(std::int64_t baud);

// Holds writes to the rate of a serial line. Idle time builds no credit: bytes written after a
// pause leave at the line's rate, not in a burst.
class LinePacer {
public:
    // 0 bytes per second: no limit.
    explicit LinePacer(double bytes_per_second);

    // Bytes to hand over per write: about 10 ms of the line, at least one byte.
    std::size_t chunk_size() const;

    // When `bytes` written at `now` have left the line, after whatever is still on it.
    PaceClock::time_point send(PaceClock::time_point now, std::size_t bytes);

private:
    double bytes_per_second;
    PaceClock::time_point line_free;
};

// When frames are due at `fps` frames per second. A frame that is late starts at once, and the
// ones after it keep the period from there rather than rushing to catch up.
class FrameClock {
public:
    // 0 frames per second: every frame is due at once.
    explicit FrameClock(double fps);

    // When the next frame is due, asked at `now` just before making it.
    PaceClock::time_point next_due(PaceClock::time_point now);

private:
    PaceClock::duration period;
    PaceClock::time_point last_due;
    bool started = false;
};
