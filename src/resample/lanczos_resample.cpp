#include "resample/lanczos_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

constexpr int bands = 3;

// Weights in fixed point: 14 bits keep a weight of up to 2 within an int16_t and the sums of 8-bit
// pixels far within an int32_t.
constexpr int weight_bits = 14;
constexpr int weight_one = 1 << weight_bits;

double lanczos3(double x) {
    if (x == 0) {
        return 1;
    }
    if (std::abs(x) >= 3) {
        return 0;
    }
    const double pi_x = std::numbers::pi * x;
    return 3 * std::sin(pi_x) * std::sin(pi_x / 3) / (pi_x * pi_x);
}

// Each output pixel of one direction as `taps` consecutive source pixels from `first` on, with
// their weights; the same for every row (or column), so computed once.
struct Taps {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int16_t> weights;  // taps per output pixel
};

Taps make_taps(int in, int out) {
    const double scale = double(in) / out;
    // Shrinking widens the kernel to the output's pixel, so that every source pixel counts.
    const double stretch = std::max(1.0, scale);
    const double support = 3 * stretch;
    // Each output pixel's weights over the source pixels under its kernel, those beyond an edge
    // given to the edge pixel; then only the run from its first weight to its last that is not
    // 0, so that a scale of one costs one tap rather than seven.
    const int span = int(std::ceil(2 * support)) + 1;
    const auto outputs = static_cast<std::size_t>(out);
    std::vector<std::vector<std::int16_t>> runs(outputs);
    std::vector<int> starts(outputs);
    std::vector<double> weights;
    int taps = 1;
    for (int x = 0; x < out; ++x) {
        const double centre = (x + 0.5) * scale - 0.5;
        const int leftmost = int(std::floor(centre - support)) + 1;
        const int low = std::clamp(leftmost, 0, in - 1);
        const int high = std::clamp(leftmost + span - 1, 0, in - 1);
        weights.assign(std::size_t(high - low + 1), 0.0);
        double total = 0;
        for (int j = leftmost; j < leftmost + span; ++j) {
            const double weight = lanczos3((j - centre) / stretch);
            weights[std::size_t(std::clamp(j, low, high) - low)] += weight;
            total += weight;
        }
        // Their running sum rounded, so that they add up to exactly one (a flat image stays
        // flat) and each is within a unit of its share, however many there are.
        std::vector<std::int16_t> fixed(weights.size());
        double running = 0;
        int given = 0;
        for (std::size_t k = 0; k < weights.size(); ++k) {
            running += weights[k] / total * weight_one;
            const int upto = int(std::lround(running));
            fixed[k] = std::int16_t(upto - given);
            given = upto;
        }
        const auto not_zero = [](std::int16_t weight) { return weight != 0; };
        const auto first = std::find_if(fixed.begin(), fixed.end(), not_zero);
        const auto last = std::find_if(fixed.rbegin(), fixed.rend(), not_zero).base();
        runs[std::size_t(x)].assign(first, last);
        starts[std::size_t(x)] = low + int(first - fixed.begin());
        taps = std::max(taps, int(last - first));
    }
    // The same number of taps for every output pixel keeps the passes' loops plain: a shorter
    // run is padded with zero weights, on the inner side at the far edge.
    Taps result;
    result.taps = taps;
    result.first.resize(outputs);
    result.weights.assign(outputs * std::size_t(taps), 0);
    for (std::size_t x = 0; x < outputs; ++x) {
        const int first = std::min(starts[x], in - taps);
        result.first[x] = first;
        std::copy(
            runs[x].begin(), runs[x].end(),
            result.weights.begin() + std::ptrdiff_t(x * std::size_t(taps)) + (starts[x] - first));
    }
    return result;
}

std::uint8_t to_pixel(std::int32_t sum) {
    return std::uint8_t(std::clamp((sum + weight_one / 2) >> weight_bits, 0, 255));
}

// One output row of the vertical pass: every value of the row at once, so the loop over them is
// long, contiguous and vectorised.
void vertical_pass(const std::uint8_t* pixels, std::size_t row_bytes, const Taps& taps, int y,
                   std::int32_t* sums, std::uint8_t* out) {
    std::fill(sums, sums + row_bytes, 0);
    const std::int16_t* weights = &taps.weights[std::size_t(y) * std::size_t(taps.taps)];
    for (int k = 0; k < taps.taps; ++k) {
        const std::int32_t weight = weights[k];
        if (weight == 0) {
            continue;
        }
        const std::uint8_t* row = pixels + std::size_t(taps.first[std::size_t(y)] + k) * row_bytes;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            sums[i] += weight * std::int16_t(row[i]);
        }
    }
    for (std::size_t i = 0; i < row_bytes; ++i) {
        out[i] = to_pixel(sums[i]);
    }
}

void horizontal_pass(const std::uint8_t* row, const Taps& taps, int out_width, std::uint8_t* out) {
    for (int x = 0; x < out_width; ++x) {
        const std::int16_t* weights = &taps.weights[std::size_t(x) * std::size_t(taps.taps)];
        const std::uint8_t* source = row + std::size_t(taps.first[std::size_t(x)]) * bands;
        std::int32_t red = 0;
        std::int32_t green = 0;
        std::int32_t blue = 0;
        for (int k = 0; k < taps.taps; ++k) {
            red += weights[k] * source[k * bands];
            green += weights[k] * source[k * bands + 1];
            blue += weights[k] * source[k * bands + 2];
        }
        out[x * bands] = to_pixel(red);
        out[x * bands + 1] = to_pixel(green);
        out[x * bands + 2] = to_pixel(blue);
    }
}

}  // namespace

void lanczos_resample(const std::uint8_t* pixels, int width, int height, std::uint8_t* out,
                      int out_width, int out_height) {
    const Taps columns = make_taps(height, out_height);
    const Taps rows = make_taps(width, out_width);
    const std::size_t row_bytes = std::size_t(width) * bands;
    const std::size_t out_row_bytes = std::size_t(out_width) * bands;
    // Down the columns first, one output row at a time, then along that row: two rows of scratch
    // rather than a whole intermediate image.
    std::vector<std::int32_t> sums(row_bytes);
    std::vector<std::uint8_t> row(row_bytes);
    for (int y = 0; y < out_height; ++y) {
        vertical_pass(pixels, row_bytes, columns, y, sums.data(), row.data());
        horizontal_pass(row.data(), rows, out_width, out + std::size_t(y) * out_row_bytes);
    }
}
