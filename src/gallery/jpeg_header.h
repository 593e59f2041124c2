#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// What a JPEG's frame and first scan headers say, read without decoding.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    // Progressive, or a first scan that holds fewer components than the frame: the decoder then
    // keeps every coefficient of the whole image until the last scan.
    bool multi_scan = false;
};

// The header of `jpeg`, up to its first start-of-scan; nothing when the bytes do not reach one
// after a frame header, or the frame header declares an empty or unknown size. Skips stray bytes
// between segments, as the decoder does.
std::optional<JpegHeader> read_jpeg_header(QByteArrayView jpeg);

// Most memory one decode may take, judged before it starts.
inline constexpr std::int64_t decode_memory_budget = 256'000'000;

// Bytes a decode of `header` takes at a decoder scale of 1/`shrink`: the coefficients of the
// whole image when it has several scans (2 bytes each, whatever the scale), and the 8-bit sRGB
// pixels it makes.
std::int64_t decode_memory_needed(const JpegHeader& header, int shrink);

// "Image too large to decode: needs N MB" (MB = 1e6 bytes, rounded up) when that decode needs
// more than decode_memory_budget; empty when it fits.
QString decode_refusal(const JpegHeader& header, int shrink);
