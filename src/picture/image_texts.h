#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

#include "frames/frame_format.h"

// A pixel format as the program names it to the user: "RGB565" for rgb565le, the order most
// boards send, and "RGB565 BE" for the other; "RGB888", "BGR888", "Gray8", "Gray16", "YUYV",
// "UYVY", "NV12", "Bayer RGGB" (and the other three patterns); "JPEG" for a JPEG.
QString frame_format_label(FrameFormat format);

// A raw frame's size and format as the info lines give them, "320x240 RGB565"; empty for a JPEG.
QString raw_picture_text(FrameFormat format, std::uint32_t width, std::uint32_t height);

// The name a frame's file is offered or written under, without its suffix: "jpeg_2_09-05-03"
// for frame 2 at 09:05:03, and for a raw frame its size and format as a recording's frame files
// end, "frame_2_09-05-03_320x240_rgb565le", so that the file says how to read its pixels. Colons
// become dashes, as some file systems refuse them.
QString frame_file_stem(std::uint64_t number, const QString& time,
                        FrameFormat format = FrameFormat::jpeg, std::uint32_t width = 0,
                        std::uint32_t height = 0);

// The suffix of a frame's file: ".jpg" for a JPEG, ".raw" for raw pixels.
QString frame_file_suffix(FrameFormat format);

// File name an image is exported under: its stem and suffix, "jpeg_2_09-05-03.jpg" for the
// second image at 09:05:03. `position` counts from 1.
QString export_file_name(std::size_t position, const QString& timestamp,
                         FrameFormat format = FrameFormat::jpeg, std::uint32_t width = 0,
                         std::uint32_t height = 0);

// The gallery's line under an image: "Image #1  |  Size: 2,048 bytes  |  Time: 09:15:02", and
// "  |  Broken: " with the reason when the bytes are not a JPEG's structure; a raw frame's
// `picture` (raw_picture_text()) follows its number. `position` counts from 1.
QString image_info_text(std::size_t position, std::size_t size, const QString& timestamp,
                        const QString& broken = {}, const QString& picture = {});

// The error box of a Save that failed, from the failure's one-line reason.
QString save_failure_text(const char* reason);

// The error box of an Export that stopped at a failure after writing `written` files, which stay
// in `folder`.
QString export_failure_text(const char* reason, std::size_t written, const QString& folder);
