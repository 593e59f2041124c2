#pragma once

#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>

// The channels measured: the three colours and the luma made of them.
enum class Channel { red, green, blue, luma };
inline constexpr std::size_t channel_count = 4;

// One channel's statistics over the pixels measured.
struct ChannelNumbers {
    std::array<std::uint32_t, 256> histogram{};
    double mean = 0;
    int median = 0;        // the lower median: the smallest value at or below which half lie
    double deviation = 0;  // the population standard deviation
    int minimum = 0;
    int maximum = 0;
    double share_at_zero = 0;  // of the pixels, 0..1
    double share_at_full = 0;  // at 255
};

struct FrameNumbers {
    QRect area;  // the pixels measured
    std::int64_t pixels = 0;
    std::array<ChannelNumbers, channel_count> channels{};
    // The variance of the 4-neighbour Laplacian of the luma over the pixels inside the area (its
    // border has no neighbours there); 0 for an area under 3 x 3.
    double sharpness = 0;

    const ChannelNumbers& operator[](Channel channel) const {
        return channels[std::size_t(channel)];
    }
};

// A pixel's luma, BT.601 weights in eighths of a 256th, so grey stays its own value.
constexpr int luma_of(int red, int green, int blue) {
    return (77 * red + 150 * green + 29 * blue + 128) >> 8;
}

// The numbers of `image` within `area` (cut to the image; the whole image when `area` is null).
// Any format; RGB888 is read without a conversion. An empty area gives zeros.
FrameNumbers measure_frame(const QImage& image, QRect area = {});

// The mean luma and the sharpness of the whole of `image`: what a series over many frames keeps.
struct BrightnessSharpness {
    double brightness = 0;
    double sharpness = 0;
};
BrightnessSharpness measure_brightness_sharpness(const QImage& image);
