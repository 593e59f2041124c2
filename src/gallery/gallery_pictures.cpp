#include "gallery/gallery_pictures.h"

#include <algorithm>
#include <exception>

#include "gallery/jpeg_image.h"

std::vector<GalleryPicture> make_gallery_pictures(const std::vector<QByteArray>& records, int width,
                                                  const std::vector<GalleryPicture>& known) {
    std::vector<GalleryPicture> made;
    made.reserve(records.size());
    for (const QByteArray& data : records) {
        const auto same = [&](const GalleryPicture& picture) {
            return picture.width == width && picture.data == data;
        };
        // The list often holds the same image twice: look among this call's pictures too.
        if (const auto found = std::find_if(made.begin(), made.end(), same); found != made.end()) {
            made.push_back(*found);
            continue;
        }
        if (const auto found = std::find_if(known.begin(), known.end(), same);
            found != known.end()) {
            made.push_back(*found);
            continue;
        }
        GalleryPicture picture{data, width, {}, {}};
        try {
            picture.image = decode_to_width(data, width);
        } catch (const std::exception& e) {
            picture.failure = QString::fromUtf8(e.what());
        }
        made.push_back(std::move(picture));
    }
    return made;
}
