#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

#include "picture/frame_picture.h"

// One image decoded for a panel at one width (a gallery entry, a History thumbnail or the frame
// shown large), or why it cannot be shown.
struct DecodedPicture {
    FrameBytes frame;  // what it was made from
    int width = 0;     // the width it was made for
    QImage image;      // empty when it failed
    QString failure;   // the decoder's message; empty when `image` holds the picture
};

// The frame's picture resampled to `width` (frame_to_width()), or the failure. Slow; safe on any
// thread.
DecodedPicture make_decoded_picture(const FrameBytes& frame, int width);

// The picture in `known` made from the same frame at the same width, or null: an unchanged image
// is not decoded again every tick.
const DecodedPicture* find_decoded_picture(const std::vector<DecodedPicture>& known,
                                           const FrameBytes& frame, int width);
