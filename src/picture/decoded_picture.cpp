/*
 * Decodes a frame for a panel into a record of either the image or the failure's text, and finds
 * an earlier record by frame and width.
 */
#include "picture/decoded_picture.h"

#include <algorithm>
#include <exception>

DecodedPicture make_decoded_picture(const FrameBytes& frame, int width) {
    DecodedPicture picture{frame, width, {}, {}};
    try {
        picture.image = frame_to_width(frame, width);
    } catch (const std::exception& e) {
        picture.failure = QString::fromUtf8(e.what());
    }
    return picture;
}

const DecodedPicture* find_decoded_picture(const std::vector<DecodedPicture>& known,
                                           const FrameBytes& frame, int width) {
    const auto found = std::find_if(known.begin(), known.end(), [&](const DecodedPicture& picture) {
        return picture.width == width && picture.frame == frame;
    });
    // A pointer into `known`, good only until that vector changes.
    return found == known.end() ? nullptr : &*found;
}
