/*
 * Dates a past monotonic reading by taking its age on the steady clock off the wall clock as it
 * reads now, so a wall clock set in between shifts the answer.
 */
#include "capture/clock.h"

#include <QTime>
#include <chrono>
#include <cmath>

namespace {

QString time_of_day_text(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

QString local_time_of_day(const QDateTime& wall) {
    return time_of_day_text(wall.toLocalTime().time());
}

double SystemClock::monotonic_seconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString SystemClock::time_of_day(double monotonic) const {
    const auto ago_ms = std::llround((monotonic_seconds() - monotonic) * 1000);
    // addMSecs() wraps at midnight: 90 s before 00:01:00 gives 23:59:30.
    return time_of_day_text(QTime::currentTime().addMSecs(static_cast<int>(-ago_ms)));
}

std::int64_t SystemClock::utc_us(double monotonic) const {
    using namespace std::chrono;
    const auto ago_us = std::llround((monotonic_seconds() - monotonic) * 1e6);
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() - ago_us;
}
