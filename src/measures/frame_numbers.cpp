/*
 * Measures brightness statistics per channel and the sharpness of an image or a part of it.
 * measure_frame() makes one pass over the pixels, filling four histograms and a luma plane.
 * finish_channel() then derives a channel's statistics from its histogram alone, and
 * laplacian_variance() takes the sharpness from the plane, so both must run after that pass.
 */
#include "measures/frame_numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// `pixels` must be the sum of the histogram's counts: the shares and the median depend on it, and
// with at least one pixel the searches below always find a value.
void finish_channel(ChannelNumbers& channel, std::int64_t pixels) {
    if (pixels == 0) {
        return;
    }
    double sum = 0;
    double squares = 0;
    std::int64_t below = 0;
    bool median_found = false;
    for (int value = 0; value < 256; ++value) {
        const std::uint32_t count = channel.histogram[std::size_t(value)];
        sum += double(count) * value;
        squares += double(count) * value * value;
        below += count;
        // Doubling avoids a fraction: for the values 1, 2, 3, 4 the count reaches 2 at value 2,
        // and 2 * 2 >= 4 makes 2 the median.
        if (!median_found && 2 * below >= pixels) {
            channel.median = value;
            median_found = true;
        }
    }
    const auto first = std::find_if(channel.histogram.begin(), channel.histogram.end(),
                                    [](std::uint32_t count) { return count > 0; });
    const auto last = std::find_if(channel.histogram.rbegin(), channel.histogram.rend(),
                                   [](std::uint32_t count) { return count > 0; });
    channel.minimum = int(first - channel.histogram.begin());
    // The reverse search counts down from 255: a highest value of 200 is found 55 steps in, and
    // 255 - 55 = 200.
    channel.maximum = 255 - int(last - channel.histogram.rbegin());
    channel.mean = sum / double(pixels);
    // Rounding can take the difference just below zero for a channel of one value, and its square
    // root would be NaN.
    channel.deviation =
        std::sqrt(std::max(0.0, squares / double(pixels) - channel.mean * channel.mean));
    channel.share_at_zero = double(channel.histogram[0]) / double(pixels);
    channel.share_at_full = double(channel.histogram[255]) / double(pixels);
}

// The variance of the Laplacian over the inner pixels of a `width` x `height` luma plane.
double laplacian_variance(const std::vector<std::uint8_t>& luma, int width, int height) {
    // Smaller areas have no inner pixel, and the count divided by below could be zero.
    if (width < 3 || height < 3) {
        return 0;
    }
    // Sums of whole numbers: exact, and the same whatever the order.
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    for (int y = 1; y + 1 < height; ++y) {
        const std::uint8_t* above = &luma[std::size_t(y - 1) * std::size_t(width)];
        const std::uint8_t* row = above + width;
        const std::uint8_t* below = row + width;
        std::int64_t row_sum = 0;
        std::int64_t row_squares = 0;
        for (int x = 1; x + 1 < width; ++x) {
            // Zero on flat or evenly sloping luma; a pixel of 20 among neighbours of 10 gives 40 -
            // 80 = -40. The range is -1020 to 1020, so the square fits an int.
            const int laplacian = above[x] + below[x] + row[x - 1] + row[x + 1] - 4 * row[x];
            row_sum += laplacian;
            row_squares += laplacian * laplacian;
        }
        sum += row_sum;
        squares += row_squares;
    }
    const double count = double(width - 2) * double(height - 2);
    const double mean = double(sum) / count;
    return std::max(0.0, double(squares) / count - mean * mean);
}

}  // namespace

FrameNumbers measure_frame(const QImage& image, QRect area) {
    FrameNumbers numbers;
    // A null area means the whole image, while one wholly outside it ends up empty and gives
    // zeros. In a 640 x 480 image, an area of 100 x 100 at 600, 400 is cut to 40 x 80.
    numbers.area = (area.isNull() ? image.rect() : area) & image.rect();
    if (numbers.area.isEmpty()) {
        numbers.area = QRect();
        return numbers;
    }
    // Other formats are cropped before the conversion, so only the area is converted. The crop
    // starts at 0, 0, which is why `origin` is the area's corner only for an image read in place.
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.copy(numbers.area).convertToFormat(QImage::Format_RGB888);
    const QPoint origin =
        image.format() == QImage::Format_RGB888 ? numbers.area.topLeft() : QPoint();
    const int width = numbers.area.width();
    const int height = numbers.area.height();
    numbers.pixels = std::int64_t(width) * height;
    auto& red = numbers.channels[std::size_t(Channel::red)].histogram;
    auto& green = numbers.channels[std::size_t(Channel::green)].histogram;
    auto& blue = numbers.channels[std::size_t(Channel::blue)].histogram;
    auto& luma_counts = numbers.channels[std::size_t(Channel::luma)].histogram;
    // Holds the area alone, without row padding, as laplacian_variance() steps from row to row by
    // the width.
    std::vector<std::uint8_t> luma(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* pixel = rgb.constScanLine(origin.y() + y) + std::size_t(origin.x()) * 3;
        std::uint8_t* luma_row = &luma[std::size_t(y) * std::size_t(width)];
        for (int x = 0; x < width; ++x, pixel += 3) {
            ++red[pixel[0]];
            ++green[pixel[1]];
            ++blue[pixel[2]];
            // The weights add up to 256, so white gives 255 and the value always fits the
            // histogram.
            const int value = luma_of(pixel[0], pixel[1], pixel[2]);
            ++luma_counts[std::size_t(value)];
            luma_row[x] = std::uint8_t(value);
        }
    }
    for (ChannelNumbers& channel : numbers.channels) {
        finish_channel(channel, numbers.pixels);
    }
    numbers.sharpness = laplacian_variance(luma, width, height);
    return numbers;
}

BrightnessSharpness measure_brightness_sharpness(const QImage& image) {
    // A null image has an empty rectangle and gives zero for both.
    const FrameNumbers numbers = measure_frame(image);
    return {numbers[Channel::luma].mean, numbers.sharpness};
}
