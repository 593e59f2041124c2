#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "frames/framing.h"

// The pixels of `image` in `format`, rows top to bottom, as a camera module sends them: RGB565
// by dropping the low bits, luma and chroma by BT.601 (limited range for the YUV formats, full
// for gray), chroma the mean of the pixels sharing it, Bayer the site's own colour.
QByteArray encode_pixels(const QImage& image, FrameFormat format);

// `payload` with what `framing` puts before it: the sync word (and its length), or the camera
// header numbering it `sequence`, of a `format` frame of `width` x `height`.
QByteArray framed_payload(const Framing& framing, FrameFormat format, std::uint32_t width,
                          std::uint32_t height, std::uint32_t sequence, const QByteArray& payload);
