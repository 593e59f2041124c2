#include <vips/vips8>

#include "picture/jpeg_decoder_module.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

void discard_log_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

thread_local std::string last_error;

struct BlobRelease {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};

}  // namespace

struct OstrellDecoded {
    // Set for an opened image: the loader reads the borrowed bytes through it.
    std::unique_ptr<VipsBlob, BlobRelease> blob;
    vips::VImage image;
};

namespace {

// Runs libvips work, keeping its failure's message for error(). libvips collects messages in one
// process-wide buffer, and a decode that only warned leaves its text there: start from empty.
// The decoder's warnings from the same work come first there, one a line; the failure itself is
// the last line. Two threads failing at the same moment may still swap or lose their texts.
template <typename Work>
OstrellDecoded* with_vips_errors(Work&& work) {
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
        last_error = message.empty() ? "libvips failed without giving a reason" : message;
    } catch (const std::exception& error) {
        last_error = error.what();
    }
    return nullptr;
}

int start() {
    // Once per process; C++ builds a function-local static on one thread only.
    static const std::optional<std::string> failure = []() -> std::optional<std::string> {
        // Damaged frames are routine on a serial line, and libvips warns about each on the
        // console; the failures that matter reach the user as errors of the decodes.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, discard_log_message, nullptr);
        if (VIPS_INIT("ostrell") != 0) {
            return std::string("libvips did not start: ") + vips_error_buffer();
        }
        // Every frame is new, so cached operations would only pin decoded frames in memory.
        vips_cache_set_max(0);
        // Frames are decoded side by side on the background jobs already; threads of its
        // own within one decode would only add stacks and malloc arenas.
        vips_concurrency_set(1);
        return std::nullopt;
    }();
    if (failure) {
        last_error = *failure;
        return 1;
    }
    return 0;
}

const char* error() {
    return last_error.c_str();
}

// The loader reads only the header until pixels are asked for. Sequential: the single
// top-to-bottom pass of copy_memory() needs no second buffer; random access decodes the whole
// image once, into memory or, above libvips's disc threshold, a temporary file. A file that
// stops short fails; damaged data inside a complete file decodes with grey where it was lost, as
// viewers show such frames, rather than hiding the whole frame.
OstrellDecoded* open(const char* data, std::size_t size, int shrink, int random_access) {
    return with_vips_errors([&] {
        auto opened = std::make_unique<OstrellDecoded>();
        // The blob borrows the bytes.
        opened->blob.reset(vips_blob_new(nullptr, data, size));
        auto* options =
            vips::VImage::option()
                ->set("access", random_access ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL)
                ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                ->set("shrink", shrink);
        opened->image = vips::VImage::jpegload_buffer(opened->blob.get(), options);
        return opened.release();
    });
}

OstrellDecoded* from_pixels(const unsigned char* data, int width, int height) {
    return with_vips_errors([&] {
        auto image = std::make_unique<OstrellDecoded>();
        VipsImage* copied =
            vips_image_new_from_memory_copy(data, std::size_t(width) * std::size_t(height) * 3,
                                            width, height, 3, VIPS_FORMAT_UCHAR);
        if (copied == nullptr) {
            throw vips::VError();
        }
        image->image = vips::VImage(copied);
        return image.release();
    });
}

// Every pixel decoded now, as 8-bit sRGB, so that bad data fails here; the result holds no
// reference to the bytes.
OstrellDecoded* decode(OstrellDecoded* source, const int* area) {
    return with_vips_errors([&] {
        vips::VImage image = area != nullptr
                                 ? source->image.crop(area[0], area[1], area[2], area[3])
                                 : source->image;
        if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3) {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        }
        auto decoded = std::make_unique<OstrellDecoded>();
        decoded->image = image.copy_memory();
        return decoded.release();
    });
}

// resize rounds each scaled side to the nearest pixel, so these scales land on the exact size.
// It applies the Lanczos3 kernel when shrinking; it enlarges with its bicubic interpolator
// whatever the kernel.
OstrellDecoded* resample(OstrellDecoded* source, int width, int height) {
    return with_vips_errors([&] {
        const vips::VImage& image = source->image;
        auto scaled = std::make_unique<OstrellDecoded>();
        scaled->image = image
                            .resize(double(width) / image.width(),
                                    vips::VImage::option()
                                        ->set("vscale", double(height) / image.height())
                                        ->set("kernel", VIPS_KERNEL_LANCZOS3))
                            .copy_memory();
        return scaled.release();
    });
}

int width(const OstrellDecoded* image) {
    return image->image.width();
}

int height(const OstrellDecoded* image) {
    return image->image.height();
}

int bands(const OstrellDecoded* image) {
    return image->image.bands();
}

const unsigned char* pixels(const OstrellDecoded* image) {
    return static_cast<const unsigned char*>(image->image.data());
}

void release(OstrellDecoded* image) {
    delete image;
}

constexpr OstrellDecoderFunctions functions{start, error,  open,  from_pixels, decode, resample,
                                            width, height, bands, pixels,      release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OstrellDecoderFunctions*
ostrell_decoder_functions() {
    return &functions;
}
