#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/number_format.h"

using SteadyClock = std::chrono::steady_clock;

// The middle value; for an even count, halfway between the two in the middle.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double milliseconds_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// 1,048,576: a count as the tables print it.
inline std::string grouped(std::uint64_t value) {
    return group_thousands(value).toStdString();
}

// The last column of a table's line: whether the figure met its target.
inline const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The system's load average over 1, 5 and 15 minutes, "0.52 0.61 0.70": how busy the machine was
// around a timing.
inline QByteArray load_average() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (!loadavg.open(QIODevice::ReadOnly)) {
        return "unknown";
    }
    const QList<QByteArray> fields = loadavg.readAll().split(' ');
    return fields.size() >= 3 ? fields[0] + ' ' + fields[1] + ' ' + fields[2] : "unknown";
}
