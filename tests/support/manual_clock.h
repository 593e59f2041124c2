#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "capture/clock.h"

// A clock that moves only when a test says so; a reader thread may read it meanwhile.
class ManualClock final : public Clock {
public:
    double monotonic_seconds() const override { return seconds; }
    // The time of day set last, for any instant.
    QString time_of_day(double) const override { return time; }
    // The wall clock moves with the monotonic one, from utc_base_us at 0 seconds.
    std::int64_t utc_us(double monotonic) const override {
        return utc_base_us + std::llround(monotonic * 1e6);
    }

    std::atomic<double> seconds = 1000.0;
    QString time = QStringLiteral("09:05:03");
    std::int64_t utc_base_us = 1'798'000'000'000'000;  // 2026-12-23
};
