#include "picture/decoded_picture.h"

#include <algorithm>
#include <exception>

#include "picture/jpeg_image.h"

DecodedPicture make_decoded_picture(const QByteArray& data, int width) {
    DecodedPicture picture{data, width, {}, {}};
    try {
        picture.image = decode_to_width(data, width);
    } catch (const std::exception& e) {
        picture.failure = QString::fromUtf8(e.what());
    }
    return picture;
}

const DecodedPicture* find_decoded_picture(const std::vector<DecodedPicture>& known,
                                           const QByteArray& data, int width) {
    const auto found = std::find_if(known.begin(), known.end(), [&](const DecodedPicture& picture) {
        return picture.width == width && picture.data == data;
    });
    return found == known.end() ? nullptr : &*found;
}
