/*
 * Compares two images of equal size channel by channel and gives a difference picture, a count of
 * changed pixels, the largest difference and the PSNR. One pass gathers the plain differences and
 * their squares; a second stretches the picture, since the largest difference is known only after
 * the first. The numbers come from the unstretched differences.
 */
#include "measures/frame_difference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

QImage as_rgb888(const QImage& image) {
    return image.format() == QImage::Format_RGB888 ? image
                                                   : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

FrameDifference compare_frames(const QImage& a, const QImage& b) {
    FrameDifference difference;
    if (a.size() != b.size()) {
        difference.failure = QStringLiteral("The frames differ in size: A is %1 x %2, B is %3 x %4")
                                 .arg(a.width())
                                 .arg(a.height())
                                 .arg(b.width())
                                 .arg(b.height());
        return difference;
    }
    const QImage left = as_rgb888(a);
    const QImage right = as_rgb888(b);
    const int width = a.width();
    const int height = a.height();
    difference.pixels = std::int64_t(width) * height;
    difference.image = QImage(a.size(), QImage::Format_RGB888);
    // Two empty images are no failure: their null result is expected, the loops do nothing and the
    // PSNR is infinite.
    if (difference.pixels > 0 && difference.image.isNull()) {
        difference.failure = QStringLiteral("Not enough memory to compare the frames");
        return difference;
    }
    std::uint64_t squares = 0;
    for (int y = 0; y < height; ++y) {
        // Each row is fetched anew because QImage may pad rows; constScanLine() also avoids the
        // deep copy that scanLine() makes of shared pixels.
        const uchar* from = left.constScanLine(y);
        const uchar* to = right.constScanLine(y);
        uchar* out = difference.image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int any = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(from[3 * x + c]) - int(to[3 * x + c]));
                out[3 * x + c] = uchar(d);
                squares += std::uint64_t(d * d);
                // Non-zero once one channel differs, so a pixel counts once however many of its
                // channels changed.
                any |= d;
                difference.largest = std::max(difference.largest, d);
            }
            difference.changed += any != 0;
        }
    }
    // Zero would divide by zero and 255 is full scale already. With a largest difference of 10, a
    // difference of 3 becomes 3 * 255 / 10 = 76.
    if (difference.largest > 0 && difference.largest < 255) {
        // Stretched so that a faint change is seen.
        for (int y = 0; y < height; ++y) {
            uchar* out = difference.image.scanLine(y);
            for (int i = 0; i < 3 * width; ++i) {
                out[i] = uchar(out[i] * 255 / difference.largest);
            }
        }
    }
    if (squares == 0) {
        difference.psnr = std::numeric_limits<double>::infinity();
    } else {
        // The mean is over three channels per pixel. If each channel is off by 1 it is 1, which
        // gives about 48.1 dB; a zero mean was handled above.
        const double mean_square = double(squares) / (3.0 * double(difference.pixels));
        difference.psnr = 10 * std::log10(255.0 * 255.0 / mean_square);
    }
    return difference;
}
