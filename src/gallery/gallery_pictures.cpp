/*
 * Makes gallery pictures from JPEG bytes and looks up those already made, by bytes and width
 * together.
 */
#include "gallery/gallery_pictures.h"

#include <algorithm>
#include <exception>

#include "gallery/jpeg_image.h"

GalleryPicture make_gallery_picture(const QByteArray& data, int width) {
    GalleryPicture picture{data, width, {}, {}};
    // A failure becomes part of the result, so it can be kept and found like a picture.
    try {
        picture.image = decode_to_width(data, width);
    } catch (const std::exception& e) {
        picture.failure = QString::fromUtf8(e.what());
    }
    return picture;
}

// The pointer refers into `known` and is invalid once that vector changes.
const GalleryPicture* find_gallery_picture(const std::vector<GalleryPicture>& known,
                                           const QByteArray& data, int width) {
    const auto found = std::find_if(known.begin(), known.end(), [&](const GalleryPicture& picture) {
        return picture.width == width && picture.data == data;
    });
    return found == known.end() ? nullptr : &*found;
}
