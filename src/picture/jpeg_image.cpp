#include "picture/jpeg_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "common/shared_library.h"
#include "picture/image_geometry.h"
#include "picture/jpeg_decoder_module.h"
#include "picture/jpeg_header.h"

namespace {

// The build tree's programs and tests load the build tree's module; an installed program loads
// the one installed beside it, wherever the package put the prefix.
std::string decoder_module_path() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.string().starts_with(OSTRELL_BUILD_DIR "/")) {
        return OSTRELL_DECODER_BUILD_PATH;
    }
    return (program.parent_path() / OSTRELL_DECODER_FROM_PROGRAM).lexically_normal().string();
}

struct Decoder {
    const OstrellDecoderFunctions* functions = nullptr;
    std::string failure;
};

// Loaded at the first call, once per process: a window that shows no frame never maps the JPEG
// library.
const OstrellDecoderFunctions& decoder() {
    static const Decoder loaded = [] {
        const std::string path = decoder_module_path();
        // Kept loaded for the life of the process: its images may live until the end.
        const SharedLibrary module(path.c_str());
        if (!module.opened()) {
            return Decoder{nullptr, "The JPEG decoder did not load: " + module.open_failure()};
        }
        const OstrellDecoderFunctions* (*entry)() = nullptr;
        if (!module.get(entry, ostrell_decoder_entry)) {
            return Decoder{nullptr,
                           "The JPEG decoder " + path + " has no " + ostrell_decoder_entry};
        }
        return Decoder{entry(), {}};
    }();
    if (loaded.functions == nullptr) {
        throw ImageError(loaded.failure);
    }
    return *loaded.functions;
}

struct Release {
    void operator()(OstrellDecoded* image) const { decoder().release(image); }
};
using Decoded = std::unique_ptr<OstrellDecoded, Release>;

Decoded checked(OstrellDecoded* image) {
    if (image == nullptr) {
        throw ImageError(decoder().error());
    }
    return Decoded(image);
}

QSize size_of(const Decoded& image) {
    return QSize(decoder().width(image.get()), decoder().height(image.get()));
}

void check_pixel_limit(const char* what, int width, int height) {
    if (std::int64_t{width} * height > max_decoded_pixels) {
        throw ImageError(std::string(what) + ": " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels (limit " +
                         std::to_string(max_decoded_pixels / 1'000'000) + " megapixels)");
    }
}

// `image` must be decoded or resampled: 3 bands of 8 bits, packed.
QImage to_rgb888(const Decoded& image) {
    const QSize size = size_of(image);
    QImage out(size, QImage::Format_RGB888);
    if (out.isNull()) {
        throw ImageError("Not enough memory for a " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " image");
    }
    // QImage pads its rows to 4 bytes; the decoder packs them.
    const unsigned char* source = decoder().pixels(image.get());
    const std::size_t row_bytes = std::size_t(size.width()) * 3;
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(out.scanLine(y), source + std::size_t(y) * row_bytes, row_bytes);
    }
    return out;
}

// Only the header is read until pixels are asked for. `shrink` (1, 2, 4 or 8) scales in the
// decoder; the bytes must outlive the result.
Decoded open_jpeg(const QByteArray& jpeg, int shrink = 1, bool random_access = false) {
    return checked(
        decoder().open(jpeg.constData(), std::size_t(jpeg.size()), shrink, random_access ? 1 : 0));
}

// Every pixel decoded now, as 8-bit sRGB, so that bad data fails here.
Decoded decode_srgb(const Decoded& image) {
    return checked(decoder().decode(image.get(), nullptr));
}

// Refuses, from the headers alone, a decode at 1/`shrink` that would not fit the memory budget.
// Headers this reader cannot follow, though the decoder could, are judged by the decoder's size
// with the worst scan layout assumed.
void check_decode_memory(const QByteArray& jpeg, const Decoded& opened, int shrink) {
    const QSize size = size_of(opened);
    const JpegHeader header = read_jpeg_header(jpeg).value_or(
        JpegHeader{size.width(), size.height(), decoder().bands(opened.get()), true});
    const QString refusal = decode_refusal(header, shrink);
    if (!refusal.isEmpty()) {
        throw ImageError(refusal.toStdString());
    }
}

// The largest decoder scale (1, 2, 4 or 8) that still leaves at least `size`.
int decoder_shrink(QSize image, QSize size) {
    int shrink = 1;
    while (shrink < 8 && image.width() / (2 * shrink) >= size.width() &&
           image.height() / (2 * shrink) >= size.height()) {
        shrink *= 2;
    }
    return shrink;
}

void check_resample_size(QSize size) {
    if (size.width() < 1 || size.height() < 1) {
        throw ImageError("Cannot resample to " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " pixels");
    }
    check_pixel_limit("Resampled image too large", size.width(), size.height());
}

// `image` resampled with Lanczos3 to exactly `size`.
QImage resample(const Decoded& image, QSize size) {
    check_resample_size(size);
    // Lanczos3 at a scale of one gives every pixel back: a Save or a Copy of the whole frame.
    if (size == size_of(image)) {
        return to_rgb888(image);
    }
    return to_rgb888(checked(decoder().resample(image.get(), size.width(), size.height())));
}

// Opened, nothing decoded, and within the pixel limit.
Decoded open_header(const QByteArray& jpeg) {
    Decoded header = open_jpeg(jpeg);
    const QSize size = size_of(header);
    check_pixel_limit("Image too large", size.width(), size.height());
    return header;
}

}  // namespace

QImage resample_image(const QImage& image, QSize size) {
    check_resample_size(size);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // The decoder reads rows packed; QImage pads them to 4 bytes.
    QByteArray packed(qsizetype(rgb.width()) * rgb.height() * 3, Qt::Uninitialized);
    const std::size_t row_bytes = std::size_t(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(packed.data() + std::size_t(y) * row_bytes, rgb.constScanLine(y), row_bytes);
    }
    const Decoded source = checked(decoder().from_pixels(
        reinterpret_cast<const unsigned char*>(packed.constData()), rgb.width(), rgb.height()));
    return resample(source, size);
}

QImage decode_to_width(const QByteArray& jpeg, int width) {
    const Decoded header = open_header(jpeg);
    const QSize image = size_of(header);
    const QSize size = gallery_scaled_size(image, width);
    // Before the decode: a side below one pixel is refused without one.
    check_resample_size(size);
    // The decoder scales by 1/2, 1/4 or 1/8 far more cheaply than it decodes every pixel; the
    // Lanczos pass then makes the exact size from a source still at least that large.
    const int shrink = decoder_shrink(image, size);
    check_decode_memory(jpeg, header, shrink);
    return resample(decode_srgb(open_jpeg(jpeg, shrink)), size);
}

QImage decode_reduced(const QByteArray& jpeg, int shrink) {
    const Decoded header = open_header(jpeg);
    check_decode_memory(jpeg, header, shrink);
    return to_rgb888(decode_srgb(open_jpeg(jpeg, shrink)));
}

struct JpegRenderer::State {
    // Held by each decode: the images below are shared by every call, and the decoder's images
    // are not to be changed, or released, by two threads at once.
    std::mutex turn;
    QByteArray jpeg;  // the opened images borrow these bytes
    Decoded header;   // opened, nothing decoded
    QSize size;
    int scaled_shrink = 0;  // the decoder scale of `scaled_source`; 0 before the first
    Decoded scaled_source;
    Decoded full;  // opened for random access on the first region
};

JpegRenderer::JpegRenderer(const QByteArray& jpeg) : state(std::make_unique<State>()) {
    state->jpeg = jpeg;
    state->header = open_header(state->jpeg);
    state->size = size_of(state->header);
    check_decode_memory(state->jpeg, state->header, 8);
}

JpegRenderer::~JpegRenderer() = default;

QSize JpegRenderer::size() const {
    return state->size;
}

QImage JpegRenderer::scaled(QSize size) {
    check_resample_size(size);
    const std::lock_guard lock(state->turn);
    const int shrink = decoder_shrink(state->size, size);
    if (shrink != state->scaled_shrink) {
        check_decode_memory(state->jpeg, state->header, shrink);
        state->scaled_source.reset();  // one decode held at a time
        state->scaled_shrink = 0;
        state->scaled_source = decode_srgb(open_jpeg(state->jpeg, shrink));
        state->scaled_shrink = shrink;
    }
    return resample(state->scaled_source, size);
}

QImage JpegRenderer::region(QRect area) {
    const std::lock_guard lock(state->turn);
    if (!state->full) {
        state->full = open_jpeg(state->jpeg, 1, true);
    }
    const int cut[] = {area.x(), area.y(), area.width(), area.height()};
    return to_rgb888(checked(decoder().decode(state->full.get(), cut)));
}
