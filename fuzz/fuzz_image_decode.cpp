// Decoding and resampling of untrusted JPEG bytes (image_decode_input.h): every failure must be
// an ImageError with a one-line message, and a success must have the promised size.
#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "fuzz_check.h"
#include "image_decode_input.h"
#include "picture/decoded_picture.h"
#include "picture/image_geometry.h"
#include "picture/jpeg_header.h"
#include "picture/jpeg_image.h"

namespace {

// The message is printed first because fuzz_check reports only its fixed promise, and the text
// that broke it would be lost at the abort.
void check_message(const QString& message) {
    if (message.isEmpty() || message.contains(QLatin1Char('\n'))) {
        std::fprintf(stderr, "message: \"%s\"\n", qPrintable(message));
        fuzz_check(false, "a failure gives a one-line message");
    }
}

// The size of the whole image decoded at full size, as the preview's regions decode it; nothing
// when it does not decode.
std::optional<QSize> full_decode_size(const QByteArray& jpeg) {
    // Both the constructor and region stay inside the try, so a failure in either gives nothing.
    // The message goes unread here, as callers only want a size to compare with.
    try {
        JpegRenderer renderer(jpeg);
        return renderer.region(QRect(QPoint(), renderer.size())).size();
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

void check_full_decode(const QByteArray& jpeg, QSize resample_size) {
    try {
        JpegRenderer renderer(jpeg);
        const QSize size = renderer.size();
        fuzz_check(size.width() >= 1 && size.height() >= 1, "a decoded image has pixels");
        // One side is widened to 64 bits before multiplying, since the product of two int sides
        // can overflow int.
        fuzz_check(std::int64_t{size.width()} * size.height() <= max_decoded_pixels,
                   "a decoded image keeps within the pixel limit");
        fuzz_check(renderer.region(QRect(QPoint(), size)).size() == size,
                   "the full-size decode has the image's size");
        // The asked sides come from two separate input bytes, so they need not keep the image's
        // aspect, and the result must still match both of them.
        fuzz_check(renderer.scaled(resample_size).size() == resample_size,
                   "a resample has exactly the asked size");
    } catch (const ImageError& error) {
        check_message(QString::fromUtf8(error.what()));
    }
}

void check_gallery_width(const QByteArray& jpeg, int width) {
    // Declared outside the try so that the checks on a success run after it; a failure has its
    // message checked and returns before them.
    QImage picture;
    try {
        picture = decode_to_width(jpeg, width);
    } catch (const ImageError& error) {
        check_message(QString::fromUtf8(error.what()));
        return;
    }
    fuzz_check(picture.width() == width, "a gallery picture has the asked width");
    // The height follows from the full image's size, when that decodes too.
    if (const std::optional<QSize> size = full_decode_size(jpeg)) {
        fuzz_check(picture.size() == gallery_scaled_size(*size, width),
                   "a gallery picture keeps the image's aspect");
    }
}

void check_gallery_pictures(const QByteArray& jpeg, int width) {
    const DecodedPicture picture = make_decoded_picture(jpeg, width);
    fuzz_check(picture.frame.data == jpeg && picture.width == width, "a picture names its source");
    // Comparing the two flags with != demands exactly one of them: a null image needs a failure
    // text, and a real image needs an empty one. Both together or neither breaks the promise.
    fuzz_check(picture.image.isNull() != picture.failure.isEmpty(),
               "a picture holds an image or a failure");
    if (picture.image.isNull()) {
        check_message(picture.failure);
    } else {
        fuzz_check(picture.image.width() == width, "a gallery picture has the asked width");
    }
    // The header reader sees every record before any decode; it must agree with the decoder.
    const std::optional<JpegHeader> header = read_jpeg_header(jpeg);
    // The sizes are compared only when the full decode succeeds and the header reader gave an
    // answer. A header read from an image that fails to decode is accepted, and so is a decodable
    // image without a header.
    if (const std::optional<QSize> size = full_decode_size(jpeg)) {
        fuzz_check(!header || (header->width == size->width() && header->height == size->height()),
                   "the header reader and the decoder agree on the size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reads of data[0] to data[3] below need decode_header_size to be at least 4. An input of
    // exactly that size goes on with an empty JPEG.
    if (size < decode_header_size) {
        return 0;
    }
    // Adding 1 turns a byte's 0 to 255 into 1 to 256, so no width or resample side is ever zero.
    const int width = 1 + data[1];
    const QSize resample_size(1 + data[2], 1 + data[3]);
    const QByteArray jpeg(reinterpret_cast<const char*>(data + decode_header_size),
                          qsizetype(size - decode_header_size));
    // The remainder folds every byte value into a mode, so no input is wasted on an unknown one.
    switch (static_cast<DecodeMode>(data[0] % decode_mode_count)) {
        case DecodeMode::full_decode:
            check_full_decode(jpeg, resample_size);
            break;
        case DecodeMode::gallery_width:
            check_gallery_width(jpeg, width);
            break;
        case DecodeMode::gallery_pictures:
            check_gallery_pictures(jpeg, width);
            break;
    }
    return 0;
}
