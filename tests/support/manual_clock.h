#pragma once

#include "capture/clock.h"

// A clock that moves only when a test says so.
class ManualClock final : public Clock {
public:
    double monotonic_seconds() const override { return seconds; }
    QString time_of_day() const override { return time; }

    double seconds = 1000.0;
    QString time = QStringLiteral("09:05:03");
};
