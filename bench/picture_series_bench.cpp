#include "picture_series_bench.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "timeline/picture_meter.h"

namespace {

// Frames measured per second, the median of 5 rounds of `count` on this thread.
double measure_rate(const std::vector<FrameBytes>& frames, int count, double& keep) {
    std::vector<double> rates;
    for (int round = 0; round < 5; ++round) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < count; ++i) {
            keep += measure_reduced(frames[std::size_t(i) % frames.size()])
                        .value_or(BrightnessSharpness{})
                        .brightness;
        }
        rates.push_back(count * 1000.0 / milliseconds_since(start));
    }
    return median(rates);
}

}  // namespace

// The camera's test pattern at 640 x 480, a few frames of it measured again and again on this
// thread alone, as the timeline's meter does on its one: as JPEGs and as raw grey pixels.
void run_picture_series_bench() {
    constexpr int frames = 600;
    constexpr double target_per_second = 200;
    std::vector<FrameBytes> jpegs;
    std::vector<FrameBytes> raws;
    for (std::uint64_t number = 0; number < 10; ++number) {
        const QImage pattern =
            render_test_pattern(QSize(640, 480), number, QStringLiteral("12:00:00"));
        jpegs.emplace_back(encode_jpeg(pattern, 85));
        const QImage grey = pattern.convertToFormat(QImage::Format_Grayscale8);
        QByteArray pixels;
        for (int y = 0; y < grey.height(); ++y) {
            pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
        }
        raws.emplace_back(pixels, FrameFormat::gray8, 640, 480);
    }
    double keep = 0;
    const double rate = measure_rate(jpegs, frames, keep);
    const double raw_rate = measure_rate(raws, frames, keep);
    std::printf(
        "Brightness and sharpness of 640 x 480 frames at 1/8, one core, median of 5 rounds of %d "
        "(brightness sum %.0f):\n  JPEG %.0f frames/s (target %.0f: %s)\n  raw grey %.0f "
        "frames/s (target %.0f: %s)\n\n",
        frames, keep, rate, target_per_second, verdict(rate >= target_per_second), raw_rate,
        target_per_second, verdict(raw_rate >= target_per_second));
}
