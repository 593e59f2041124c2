#pragma once

#include <atomic>

#include "capture/clock.h"

// A clock that moves only when a test says so; a reader thread may read it meanwhile.
class ManualClock final : public Clock {
public:
    double monotonic_seconds() const override { return seconds; }
    // The time of day set last, for any instant.
    QString time_of_day(double) const override { return time; }

    std::atomic<double> seconds = 1000.0;
    QString time = QStringLiteral("09:05:03");
};
