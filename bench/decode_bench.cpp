#include "decode_bench.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "picture/jpeg_image.h"

// The decodes of one large frame: the gallery's picture (decoded shrunk, then resampled to the
// panel's width), and the preview's picture at that size and its whole image at full size.
void run_decode_bench() {
    constexpr int rounds = 15;
    const QByteArray jpeg =
        encode_jpeg(render_test_pattern(QSize(1600, 1200), 6, QStringLiteral("12:00:00")), 85);
    std::vector<double> gallery, preview, full_size;
    for (int round = 0; round < rounds; ++round) {
        auto start = SteadyClock::now();
        decode_to_width(jpeg, 660);
        gallery.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        JpegRenderer renderer(jpeg);
        renderer.scaled(QSize(660, 495));
        preview.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        renderer.region(QRect(QPoint(), renderer.size()));
        full_size.push_back(milliseconds_since(start));
    }
    std::printf(
        "Decoding a 1600 x 1200 JPEG of %s bytes, median of %d:\n"
        "  the gallery's decode to 660 wide %.1f ms, the preview's at 660 x 495 %.1f ms,\n"
        "  the preview's whole image at full size %.1f ms\n\n",
        grouped(std::size_t(jpeg.size())).c_str(), rounds, median(gallery), median(preview),
        median(full_size));
}
