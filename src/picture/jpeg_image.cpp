// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include "picture/jpeg_image.h"

#include "picture/image_geometry.h"
#include "picture/jpeg_header.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

void discard_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

constexpr const char* no_modules_prefix = "/nonexistent/ostrell-no-vips-modules";

// Once per process; C++ builds a function-local static on one thread only.
void start_vips() {
    struct Runtime {
        Runtime() {
            // Damaged frames are routine on a serial line, and libvips warns about each on the
            // console; the failures that matter reach the user as ImageError.
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, discard_log_message, nullptr);
            // At its start libvips loads the loaders of other formats (HEIF, PDF, ImageMagick's,
            // JPEG XL, slides) from the lib folder of the prefix VIPSHOME names, with the
            // libraries they pull in: 8 MB resident. Frames are JPEGs, which it decodes itself;
            // a prefix without that folder leaves the modules unloaded. Set unless the user set
            // it, on the GUI thread before any decode.
            g_setenv("VIPSHOME", no_modules_prefix, FALSE);
            if (VIPS_INIT("ostrell") != 0) {
                throw ImageError(std::string("libvips did not start: ") + vips_error_buffer());
            }
            // Every frame is new, so cached operations would only pin decoded frames in memory.
            vips_cache_set_max(0);
            // Frames are decoded side by side on the background jobs already; threads of its
            // own within one decode would only add stacks and malloc arenas.
            vips_concurrency_set(1);
        }
    };
    static const Runtime runtime;
}

void check_pixel_limit(const char* what, int width, int height) {
    if (std::int64_t{width} * height > max_decoded_pixels) {
        throw ImageError(std::string(what) + ": " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels (limit " +
                         std::to_string(max_decoded_pixels / 1'000'000) + " megapixels)");
    }
}

// Runs libvips work, turning its failures into ImageError. libvips collects messages in one
// process-wide buffer, and a decode that only warned leaves its text there: start from empty.
// The decoder's warnings from the same work come first there, one a line; the failure itself is
// the last line. Two threads failing at the same moment may still swap or lose their texts.
template <typename Work>
auto with_vips_errors(Work&& work) {
    vips_error_clear();
    try {
        return work();
    } catch (const vips::VError& error) {
        vips_error_clear();
        std::string message = error.what();
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        message.erase(0, message.find_last_of('\n') + 1);  // npos + 1: nothing to drop
        throw ImageError(message.empty() ? "libvips failed without giving a reason" : message);
    }
}

struct BlobRelease {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

// `image` must be a 3-band 8-bit memory image, as the decode and copy_memory() make.
QImage to_rgb888(const vips::VImage& image) {
    QImage out(image.width(), image.height(), QImage::Format_RGB888);
    if (out.isNull()) {
        throw ImageError("Not enough memory for a " + std::to_string(image.width()) + " x " +
                         std::to_string(image.height()) + " image");
    }
    // QImage pads its rows to 4 bytes; libvips packs them.
    const auto* source = static_cast<const uchar*>(image.data());
    const std::size_t row_bytes = std::size_t(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(out.scanLine(y), source + std::size_t(y) * row_bytes, row_bytes);
    }
    return out;
}

}  // namespace

namespace {

using Blob = std::unique_ptr<VipsBlob, BlobRelease>;

// The blob borrows the bytes; once copy_memory() has run, nothing refers to them.
Blob borrow(const QByteArray& jpeg) {
    return Blob(vips_blob_new(nullptr, jpeg.constData(), std::size_t(jpeg.size())));
}

// The loader reads only the header until pixels are asked for. Sequential: the single
// top-to-bottom pass of copy_memory() needs no second buffer; random access decodes the whole
// image once, into memory or, above libvips's disc threshold, a temporary file. A file that
// stops short fails; damaged data inside a complete file decodes with grey where it was lost, as
// viewers show such frames, rather than hiding the whole frame. `shrink` (1, 2, 4 or 8) scales
// in the decoder.
vips::VImage open_jpeg(VipsBlob* blob, int shrink = 1, VipsAccess access = VIPS_ACCESS_SEQUENTIAL) {
    auto* options = vips::VImage::option()
                        ->set("access", access)
                        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                        ->set("shrink", shrink);
    return vips::VImage::jpegload_buffer(blob, options);
}

// Refuses, from the headers alone, a decode at 1/`shrink` that would not fit the memory budget.
// Headers this reader cannot follow, though the decoder could, are judged by libvips's size
// with the worst scan layout assumed.
void check_decode_memory(const QByteArray& jpeg, const vips::VImage& opened, int shrink) {
    const JpegHeader header = read_jpeg_header(jpeg).value_or(
        JpegHeader{opened.width(), opened.height(), opened.bands(), true});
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

// Every pixel decoded now, as 8-bit sRGB, so that bad data fails here.
vips::VImage decode_srgb(vips::VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    return image.copy_memory();
}

void check_resample_size(QSize size) {
    if (size.width() < 1 || size.height() < 1) {
        throw ImageError("Cannot resample to " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " pixels");
    }
    check_pixel_limit("Resampled image too large", size.width(), size.height());
}

// `image` resampled to exactly `size`. resize rounds each scaled side to the nearest pixel, so
// these scales land on the exact size. It applies the Lanczos3 kernel when shrinking; it
// enlarges with its bicubic interpolator whatever the kernel.
QImage resample(const vips::VImage& image, QSize size) {
    check_resample_size(size);
    return with_vips_errors([&] {
        const vips::VImage scaled =
            image.resize(double(size.width()) / image.width(),
                         vips::VImage::option()
                             ->set("vscale", double(size.height()) / image.height())
                             ->set("kernel", VIPS_KERNEL_LANCZOS3));
        return to_rgb888(scaled.copy_memory());
    });
}

}  // namespace

QImage resample_image(const QImage& image, QSize size) {
    start_vips();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // libvips reads rows packed; QImage pads them to 4 bytes.
    QByteArray packed(qsizetype(rgb.width()) * rgb.height() * 3, Qt::Uninitialized);
    const std::size_t row_bytes = std::size_t(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(packed.data() + std::size_t(y) * row_bytes, rgb.constScanLine(y), row_bytes);
    }
    const vips::VImage source = with_vips_errors([&] {
        return vips::VImage::new_from_memory(packed.data(), std::size_t(packed.size()), rgb.width(),
                                             rgb.height(), 3, VIPS_FORMAT_UCHAR);
    });
    return resample(source, size);
}

void start_image_library() {
    try {
        start_vips();
    } catch (const ImageError&) {
        // Tried again, and told, by the first decode.
    }
}

QImage decode_to_width(const QByteArray& jpeg, int width) {
    start_vips();
    const Blob blob = borrow(jpeg);
    const vips::VImage header = with_vips_errors([&] { return open_jpeg(blob.get()); });
    check_pixel_limit("Image too large", header.width(), header.height());
    const QSize size = gallery_scaled_size(QSize(header.width(), header.height()), width);
    // Before the decode: a side of 0 would let the loop below shrink a side of the image below
    // one pixel, and libvips aborts the process on the empty image that makes.
    check_resample_size(size);
    // The decoder scales by 1/2, 1/4 or 1/8 far more cheaply than it decodes every pixel; the
    // Lanczos pass then makes the exact size from a source still at least that large.
    const int shrink = decoder_shrink(QSize(header.width(), header.height()), size);
    check_decode_memory(jpeg, header, shrink);
    const vips::VImage decoded =
        with_vips_errors([&] { return decode_srgb(open_jpeg(blob.get(), shrink)); });
    return resample(decoded, size);
}

QImage decode_reduced(const QByteArray& jpeg, int shrink) {
    start_vips();
    const Blob blob = borrow(jpeg);
    const vips::VImage header = with_vips_errors([&] { return open_jpeg(blob.get()); });
    check_pixel_limit("Image too large", header.width(), header.height());
    check_decode_memory(jpeg, header, shrink);
    return with_vips_errors([&] { return to_rgb888(decode_srgb(open_jpeg(blob.get(), shrink))); });
}

struct JpegRenderer::State {
    // Held by each decode: the images below are shared by every call, and libvips's objects
    // are not to be changed, or released, by two threads at once.
    std::mutex turn;
    QByteArray jpeg;  // the blobs borrow these bytes
    Blob blob;
    vips::VImage header;  // opened, nothing decoded
    QSize size;
    int scaled_shrink = 0;  // the decoder scale of `scaled_source`; 0 before the first
    vips::VImage scaled_source;
    std::optional<vips::VImage> full;  // opened for random access on the first region
};

JpegRenderer::JpegRenderer(const QByteArray& jpeg) : state(std::make_unique<State>()) {
    start_vips();
    state->jpeg = jpeg;
    state->blob = borrow(state->jpeg);
    state->header = with_vips_errors([&] { return open_jpeg(state->blob.get()); });
    state->size = QSize(state->header.width(), state->header.height());
    check_pixel_limit("Image too large", state->size.width(), state->size.height());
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
        state->scaled_source = vips::VImage();  // one decode held at a time
        state->scaled_shrink = 0;
        state->scaled_source =
            with_vips_errors([&] { return decode_srgb(open_jpeg(state->blob.get(), shrink)); });
        state->scaled_shrink = shrink;
    }
    return resample(state->scaled_source, size);
}

QImage JpegRenderer::region(QRect area) {
    const std::lock_guard lock(state->turn);
    return with_vips_errors([&] {
        if (!state->full) {
            state->full = open_jpeg(state->blob.get(), 1, VIPS_ACCESS_RANDOM);
        }
        return to_rgb888(
            decode_srgb(state->full->crop(area.x(), area.y(), area.width(), area.height())));
    });
}
