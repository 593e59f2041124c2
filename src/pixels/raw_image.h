#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <span>

#include "frames/frame_format.h"

struct SwsContext;

// A raw frame as found: its pixels exactly as received and what they are.
struct RawFrame {
    std::span<const std::uint8_t> bytes;
    FrameFormat format = FrameFormat::rgb565le;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Converts raw frames to RGB888 for showing them. Holds the conversion of the last frame's size
// and format, so that a stream of like frames sets it up once; one converter per thread.
class RawImageConverter {
public:
    RawImageConverter() = default;
    RawImageConverter(const RawImageConverter&) = delete;
    RawImageConverter& operator=(const RawImageConverter&) = delete;
    ~RawImageConverter();

    // The frame in RGB888; a null image when its bytes are not a frame of its size and format
    // (or it is a JPEG).
    QImage convert(const RawFrame& frame);

private:
    SwsContext* context = nullptr;
};

// The raw value of pixel (x, y) and, for the colour formats, the colour it is shown in (the
// pixel of `shown`, the frame converted): "0xF800 -> 255, 0, 0", "gray16 3123",
// "Y 81 U 90 V 240 -> 255, 0, 0", "R 200 -> 200, 10, 4". Empty outside the frame or for a frame
// whose bytes are not of its size.
QString raw_pixel_readout(const RawFrame& frame, const QImage& shown, int x, int y);
