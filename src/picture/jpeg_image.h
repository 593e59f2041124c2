#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "picture/frame_renderer.h"

// Most pixels an image may have, decoded or resampled: a JPEG of a few kilobytes can declare
// 60000 x 60000 pixels, which would take gigabytes to decode.
inline constexpr std::int64_t max_decoded_pixels = 100'000'000;

// A JPEG that does not decode or an image that cannot be resampled; what() is a one-line
// message for the user.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A picture of a JPEG for a panel: decoded and resampled with Lanczos3 to `width`, keeping its
// aspect (the height truncated toward zero). Decodes at a reduced size first where the result
// stays at least as large, which is far cheaper for large frames. Throws ImageError with
// the decoder's message when the bytes are not a JPEG, are cut short, or are damaged beyond
// decoding; "Image too large: W x H pixels (limit 100 megapixels)" above max_decoded_pixels, and
// "Image too large to decode: needs N MB" above the decode memory budget (jpeg_header.h) for
// that reduced decode, both judged from the header before any pixel is decoded; "Cannot
// resample to W x H pixels" for a side below 1 and "Resampled image too large: ..." above
// max_decoded_pixels.
QImage decode_to_width(const QByteArray& jpeg, int width);

// `image` resampled to exactly `size` with Lanczos3, as decode_to_width() resamples a decoded
// JPEG. Throws ImageError as decode_to_width() does for the
// size.
QImage resample_image(const QImage& image, QSize size);

// `jpeg` decoded at 1/`shrink` of its size (1, 2, 4 or 8) in the decoder itself, with no
// resampling after: the cheapest picture of a frame, for numbers over many frames. Throws
// ImageError as decode_to_width() does.
QImage decode_reduced(const QByteArray& jpeg, int shrink);

// One JPEG as the preview draws it, each piece decoded when asked. Keeps its own copy of the
// bytes.
class JpegRenderer final : public FrameRenderer {
public:
    // Reads the header only. Throws ImageError when the bytes have no readable header, above
    // max_decoded_pixels, and when even the decoder's smallest scale would not fit the memory
    // budget.
    explicit JpegRenderer(const QByteArray& jpeg);
    ~JpegRenderer() override;
    JpegRenderer(const JpegRenderer&) = delete;
    JpegRenderer& operator=(const JpegRenderer&) = delete;

    QSize size() const override;
    // The whole image resampled with Lanczos3 to exactly `size`, from a decode at the smallest
    // decoder scale still at least that large; that decode is kept for the next size. Throws
    // ImageError as decode_to_width() does.
    QImage scaled(QSize size) override;
    // The pixels of `area` (within size()) at full size, cut from a window of the image decoded
    // around it: the whole of a camera frame, up to 16 MB of a larger image. The last two windows
    // are kept for the next calls. Throws ImageError when the data does not decode.
    QImage region(QRect area) override;

private:
    struct State;
    std::unique_ptr<State> state;
};
