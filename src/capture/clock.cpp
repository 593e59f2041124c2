/*
 * Reads the standard steady clock for measuring intervals and Qt's local time for stamps.
 */
#include "capture/clock.h"

#include <QTime>
#include <chrono>

double SystemClock::monotonic_seconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString SystemClock::time_of_day() const {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}
