#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

#include "jpeg/frame_header.h"

// The header of `jpeg` (jpeg/frame_header.h), from Qt's bytes.
inline std::optional<JpegHeader> read_jpeg_header(QByteArrayView jpeg) {
    return read_jpeg_header(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                      static_cast<std::size_t>(jpeg.size())));
}

// Most memory one decode may take, judged before it starts.
inline constexpr std::int64_t decode_memory_budget = 256'000'000;

// Bytes a decode of `header` takes at a decoder scale of 1/`shrink`: the coefficients of the
// whole image when it has several scans (2 bytes each, whatever the scale), and the 8-bit sRGB
// pixels it makes.
std::int64_t decode_memory_needed(const JpegHeader& header, int shrink);

// "Image too large to decode: needs N MB" (MB = 1e6 bytes, rounded up) when that decode needs
// more than decode_memory_budget; empty when it fits.
QString decode_refusal(const JpegHeader& header, int shrink);
