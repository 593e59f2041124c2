#include "picture_series_bench.h"

#include <QByteArray>
#include <QSize>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "timeline/picture_meter.h"

// The camera's test pattern at 640 x 480, a few frames of it measured again and again on this
// thread alone, as the timeline's meter does on its one.
void run_picture_series_bench() {
    constexpr int frames = 600;
    constexpr double target_per_second = 200;
    std::vector<QByteArray> jpegs;
    for (std::uint64_t number = 0; number < 10; ++number) {
        jpegs.push_back(encode_jpeg(
            render_test_pattern(QSize(640, 480), number, QStringLiteral("12:00:00")), 85));
    }
    std::vector<double> rates;
    double keep = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < frames; ++i) {
            keep += measure_reduced(jpegs[std::size_t(i) % jpegs.size()])
                        .value_or(BrightnessSharpness{})
                        .brightness;
        }
        rates.push_back(frames * 1000.0 / milliseconds_since(start));
    }
    const double rate = median(rates);
    std::printf(
        "Brightness and sharpness of 640 x 480 JPEG frames at 1/8, one core, median of 5 rounds of "
        "%d (brightness sum %.0f):\n  %.0f frames/s (target %.0f: %s)\n\n",
        frames, keep, rate, target_per_second, verdict(rate >= target_per_second));
}
