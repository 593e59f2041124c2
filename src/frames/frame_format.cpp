/*
 * Ties each frame format to its name and to the bytes a picture takes in it. One table serves both
 * directions of the name lookup, while the list for error texts and the size rules stand apart, so
 * a new format has to be added to each of them.
 */
#include "frames/frame_format.h"

#include <array>
#include <utility>

namespace {

// The count must follow the entries: with too few, the rest would be filled with jpeg under an
// empty name.
constexpr std::array<std::pair<FrameFormat, std::string_view>, 14> format_names{{
    {FrameFormat::jpeg, "jpeg"},
    {FrameFormat::rgb565le, "rgb565le"},
    {FrameFormat::rgb565be, "rgb565be"},
    {FrameFormat::rgb888, "rgb888"},
    {FrameFormat::bgr888, "bgr888"},
    {FrameFormat::gray8, "gray8"},
    {FrameFormat::gray16le, "gray16le"},
    {FrameFormat::yuyv, "yuyv"},
    {FrameFormat::uyvy, "uyvy"},
    {FrameFormat::nv12, "nv12"},
    {FrameFormat::bayer_rggb8, "bayer_rggb8"},
    {FrameFormat::bayer_bggr8, "bayer_bggr8"},
    {FrameFormat::bayer_grbg8, "bayer_grbg8"},
    {FrameFormat::bayer_gbrg8, "bayer_gbrg8"},
}};

}  // namespace

std::string_view frame_format_name(FrameFormat format) {
    for (const auto& [each, name] : format_names) {
        if (each == format) {
            return name;
        }
    }
    return "jpeg";
}

// The table holds "jpeg" for frame_format_name, so it has to be refused here by its format.
std::optional<FrameFormat> parse_pixel_format(std::string_view name) {
    for (const auto& [format, each] : format_names) {
        if (each == name && format != FrameFormat::jpeg) {
            return format;
        }
    }
    return std::nullopt;
}

std::string_view pixel_format_names() {
    return "rgb565le, rgb565be, rgb888, bgr888, gray8, gray16le, yuyv, uyvy, nv12, bayer_rggb8, "
           "bayer_bggr8, bayer_grbg8, bayer_gbrg8";
}

std::optional<std::uint64_t> raw_frame_size(FrameFormat format, std::uint32_t width,
                                            std::uint32_t height) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    const bool even_width = width % 2 == 0;
    const bool even_both = even_width && height % 2 == 0;
    if (pixels == 0) {
        return std::nullopt;
    }
    switch (format) {
        case FrameFormat::jpeg:
            return std::nullopt;
        case FrameFormat::gray8:
            return pixels;
        case FrameFormat::rgb565le:
        case FrameFormat::rgb565be:
        case FrameFormat::gray16le:
            return pixels * 2;
        case FrameFormat::rgb888:
        case FrameFormat::bgr888:
            return pixels * 3;
        case FrameFormat::yuyv:
        case FrameFormat::uyvy:
            return even_width ? std::optional(pixels * 2) : std::nullopt;
        case FrameFormat::nv12:
            // A full plane of brightness and half as much colour: 320x240 takes 76800 * 3 / 2 =
            // 115200 bytes. With both sides even the division leaves no remainder.
            return even_both ? std::optional(pixels * 3 / 2) : std::nullopt;
        case FrameFormat::bayer_rggb8:
        case FrameFormat::bayer_bggr8:
        case FrameFormat::bayer_grbg8:
        case FrameFormat::bayer_gbrg8:
            return even_both ? std::optional(pixels) : std::nullopt;
    }
    return std::nullopt;
}
