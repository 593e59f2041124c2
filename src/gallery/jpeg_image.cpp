// vips first: GIO, which it includes, has members named `signals`, a macro once Qt is in.
#include <vips/vips8>

#include "gallery/jpeg_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

void discard_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Once per process; C++ builds a function-local static on one thread only.
void start_vips() {
    struct Runtime {
        Runtime() {
            // Damaged frames are routine on a serial line, and libvips warns about each on the
            // console; the failures that matter reach the user as ImageError.
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, discard_log_message, nullptr);
            if (VIPS_INIT("ostrell") != 0) {
                throw ImageError(std::string("libvips did not start: ") + vips_error_buffer());
            }
            // Every frame is new, so cached operations would only pin decoded frames in memory.
            vips_cache_set_max(0);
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
// Two threads failing at the same moment may still swap or lose their texts.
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

JpegImage::JpegImage(const QByteArray& jpeg) {
    start_vips();
    pixels = with_vips_errors([&] {
        // The blob borrows the bytes; once copy_memory() has run, nothing refers to them.
        const std::unique_ptr<VipsBlob, BlobRelease> blob(
            vips_blob_new(nullptr, jpeg.constData(), std::size_t(jpeg.size())));
        // Sequential: the single top-to-bottom pass of copy_memory() needs no second buffer.
        // A file that stops short fails; damaged data inside a complete file decodes with grey
        // where it was lost, as viewers show such frames, rather than hiding the whole frame.
        auto* options = vips::VImage::option()
                            ->set("access", VIPS_ACCESS_SEQUENTIAL)
                            ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
        vips::VImage image = vips::VImage::jpegload_buffer(blob.get(), options);
        // The loader has read only the header so far.
        check_pixel_limit("Image too large", image.width(), image.height());
        if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3) {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        }
        return std::make_shared<const vips::VImage>(image.copy_memory());
    });
}

int JpegImage::width() const {
    return pixels->width();
}

int JpegImage::height() const {
    return pixels->height();
}

QImage JpegImage::to_qimage() const {
    return to_rgb888(*pixels);
}

QImage JpegImage::resampled(int new_width, int new_height) const {
    if (new_width < 1 || new_height < 1) {
        throw ImageError("Cannot resample to " + std::to_string(new_width) + " x " +
                         std::to_string(new_height) + " pixels");
    }
    check_pixel_limit("Resampled image too large", new_width, new_height);
    return with_vips_errors([&] {
        // resize rounds each scaled side to the nearest pixel, so these scales land on the exact
        // size. It applies the Lanczos3 kernel when shrinking; it enlarges with its bicubic
        // interpolator whatever the kernel.
        const vips::VImage scaled = pixels->resize(
            double(new_width) / width(), vips::VImage::option()
                                             ->set("vscale", double(new_height) / height())
                                             ->set("kernel", VIPS_KERNEL_LANCZOS3));
        return to_rgb888(scaled.copy_memory());
    });
}
