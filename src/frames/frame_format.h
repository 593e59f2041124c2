#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a frame's bytes hold: a JPEG, or pixels in one of the raw formats a camera module sends,
// rows top to bottom without padding.
enum class FrameFormat {
    jpeg,
    rgb565le,
    rgb565be,
    rgb888,
    bgr888,
    gray8,
    gray16le,
    yuyv,
    uyvy,
    nv12,
    bayer_rggb8,
    bayer_bggr8,
    bayer_grbg8,
    bayer_gbrg8,
};

// The name the command line and the file names use, such as "rgb565le".
std::string_view frame_format_name(FrameFormat format);
// The raw pixel format of that name; nothing for an unknown name and for "jpeg".
std::optional<FrameFormat> parse_pixel_format(std::string_view name);
// Every name parse_pixel_format takes, comma separated, for error texts and help.
std::string_view pixel_format_names();

// Bytes of a width x height frame, or nothing when the format cannot have that size (YUYV and
// UYVY pair pixels across, NV12 shares its colour among 2x2 pixels, Bayer among 2x2) or for JPEG.
std::optional<std::uint64_t> raw_frame_size(FrameFormat format, std::uint32_t width,
                                            std::uint32_t height);
