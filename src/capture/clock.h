#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// `wall` as the local time of day, "HH:MM:SS" on the 24-hour clock.
QString local_time_of_day(const QDateTime& wall);

// Time as the capture state sees it. A seam, so tests can step time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a clock that never jumps; the rate window is measured on it.
    virtual double monotonic_seconds() const = 0;
    // Local wall-clock time of day when the monotonic clock read `monotonic`, "HH:MM:SS" on the
    // 24-hour clock.
    virtual QString time_of_day(double monotonic) const = 0;
    // Microseconds since the Unix epoch (UTC) when the monotonic clock read `monotonic`.
    virtual std::int64_t utc_us(double monotonic) const = 0;
};

class SystemClock final : public Clock {
public:
    double monotonic_seconds() const override;
    QString time_of_day(double monotonic) const override;
    std::int64_t utc_us(double monotonic) const override;
};
