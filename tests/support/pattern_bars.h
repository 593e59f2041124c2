#pragma once

#include <QImage>
#include <QString>
#include <QtTest>
#include <cmath>
#include <cstdlib>

// For the tests that link Qt Test: the virtual camera's test pattern as a picture shows it.

inline int pattern_luma(QRgb colour) {
    return int(std::lround(0.299 * qRed(colour) + 0.587 * qGreen(colour) + 0.114 * qBlue(colour)));
}

// Each colour bar of `pattern` (its runs of one colour along the top row) as `shown` shows it,
// within `tolerance` per channel; in gray for the gray formats.
inline void check_bars(const QImage& shown, const QImage& pattern, bool gray, int tolerance) {
    QCOMPARE(shown.size(), pattern.size());
    int bars = 0;
    const int y = 1;
    for (int start = 0, x = 1; x <= pattern.width(); ++x) {
        if (x < pattern.width() && pattern.pixel(x, y) == pattern.pixel(start, y)) {
            continue;
        }
        if (x - start >= 8) {
            const int middle = (start + x) / 2;
            const QRgb want = pattern.pixel(middle, y);
            const QRgb got = shown.pixel(middle, y);
            const int channels[3][2] = {
                {qRed(want), qRed(got)}, {qGreen(want), qGreen(got)}, {qBlue(want), qBlue(got)}};
            for (const auto& [expected, actual] : channels) {
                const int wanted = gray ? pattern_luma(want) : expected;
                if (std::abs(wanted - actual) > tolerance) {
                    QFAIL(qPrintable(QStringLiteral("bar at x %1: %2 shown as %3")
                                         .arg(middle)
                                         .arg(want, 6, 16)
                                         .arg(got, 6, 16)));
                }
            }
            ++bars;
        }
        start = x;
    }
    QCOMPARE(bars, 7);
}
