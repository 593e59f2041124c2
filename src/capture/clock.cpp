#include "capture/clock.h"

#include <QTime>
#include <chrono>
#include <cmath>

double SystemClock::monotonic_seconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString SystemClock::time_of_day(double monotonic) const {
    const auto ago_ms = std::llround((monotonic_seconds() - monotonic) * 1000);
    return QTime::currentTime()
        .addMSecs(static_cast<int>(-ago_ms))
        .toString(QStringLiteral("HH:mm:ss"));
}
