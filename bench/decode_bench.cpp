#include "decode_bench.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "camsim/frame_render.h"
#include "camsim/raw_frames.h"
#include "picture/frame_picture.h"
#include "picture/jpeg_image.h"

// The decodes of one large frame: the gallery's picture (decoded shrunk, then resampled to the
// panel's width), and the preview's picture at that size and its whole image at full size; and
// the gallery's picture of a raw 320 x 240 RGB565 frame, converted and resampled.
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

    const QByteArray pixels = encode_pixels(
        render_test_pattern(QSize(320, 240), 6, QStringLiteral("12:00:00")), FrameFormat::rgb565le);
    const FrameBytes raw(pixels, FrameFormat::rgb565le, 320, 240);
    std::vector<double> converted, raw_gallery;
    for (int round = 0; round < rounds * 4; ++round) {
        auto start = SteadyClock::now();
        make_frame_renderer(raw)->scaled(QSize(320, 240));
        converted.push_back(milliseconds_since(start));
        start = SteadyClock::now();
        frame_to_width(raw, 660);
        raw_gallery.push_back(milliseconds_since(start));
    }
    std::printf(
        "A raw 320 x 240 RGB565 frame, median of %d: converted %.2f ms, the gallery's "
        "picture 660 wide %.2f ms\n\n",
        rounds * 4, median(converted), median(raw_gallery));
}
