#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "frames/frame_format.h"
#include "picture/frame_renderer.h"

// A frame's bytes and what they hold, which every picture of the frame is made from: a JPEG, or
// raw pixels of a format and size its framing gave.
struct FrameBytes {
    FrameBytes() = default;
    // A JPEG's bytes.
    FrameBytes(QByteArray jpeg) : data(std::move(jpeg)) {}  // NOLINT: a JPEG is the plain case
    FrameBytes(QByteArray data, FrameFormat format, std::uint32_t width, std::uint32_t height)
        : data(std::move(data)), format(format), width(width), height(height) {}

    bool raw() const { return format != FrameFormat::jpeg; }
    bool operator==(const FrameBytes&) const = default;

    QByteArray data;
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;  // of a raw frame; a JPEG's header says its own
    std::uint32_t height = 0;
};

// The pictures of frames are made here alone: a JPEG is decoded by the image library, raw pixels
// are converted by src/pixels; both are resampled alike.

// The size of the frame's picture without decoding it: a raw frame's own, a JPEG's header's;
// nothing when a JPEG's header does not read.
std::optional<QSize> frame_picture_size(const FrameBytes& frame);

// The frame's picture resampled to `width`, keeping its aspect, as decode_to_width() makes a
// JPEG's. Slow; safe on any thread. Throws ImageError: a JPEG as decode_to_width() does, a raw
// frame whose bytes are not as many as its size and format take.
QImage frame_to_width(const FrameBytes& frame, int width);

// The frame's picture at about 1/`factor` of its size, for measures that need no more: a JPEG
// decoded so in the decoder (decode_reduced()), raw pixels converted and box-filtered down, which
// costs a fraction of resampling them. Slow; safe on any thread. Throws ImageError as
// frame_to_width() does.
QImage frame_reduced(const FrameBytes& frame, int factor);

// A renderer of the frame for the preview. Throws ImageError as JpegRenderer's constructor does
// for a JPEG, and for a raw frame whose bytes are not as many as its size and format take. A raw
// frame's status line gives the pixel's raw value beside its colour ("0xF800 -> 255, 0, 0").
std::unique_ptr<FrameRenderer> make_frame_renderer(const FrameBytes& frame);
