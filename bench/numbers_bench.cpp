#include "numbers_bench.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "measures/frame_numbers.h"
#include "picture/whole_picture.h"

// A 1600 x 1200 frame of the test pattern, decoded once as the numbers panel does, then measured
// whole and over a quarter of it as a dragged region is.
void run_numbers_bench() {
    constexpr int rounds = 30;
    constexpr double target_ms = 30;
    const QByteArray jpeg =
        encode_jpeg(render_test_pattern(QSize(1600, 1200), 6, QStringLiteral("12:00:00")), 85);
    std::vector<double> decode, whole, region;
    double keep = 0;  // so the measuring is not optimised away
    for (int round = 0; round < rounds; ++round) {
        auto start = SteadyClock::now();
        const QImage picture = decode_whole(jpeg);
        decode.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        keep += measure_frame(picture).sharpness;
        whole.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        keep += measure_frame(picture, QRect(200, 150, 800, 600)).sharpness;
        region.push_back(milliseconds_since(start));
    }
    std::printf(
        "The numbers of a 1600 x 1200 frame, median of %d (sharpness sum %.0f):\n"
        "  decoded whole %.1f ms; measured whole %.1f ms (target %.0f ms: %s), a region of "
        "800 x 600 %.1f ms\n\n",
        rounds, keep, median(decode), median(whole), target_ms, verdict(median(whole) <= target_ms),
        median(region));
}
