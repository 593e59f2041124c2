// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/jpeg_decoder_module.h"
#include "resample/lanczos_resample.h"

namespace {

constexpr int rgb_bands = 3;

thread_local std::string last_error;

// libjpeg reports a failure by calling error_exit, which must not return. It is C, built without
// unwind tables for exceptions, so a throw from there would cross its frames undefined; it
// longjmps back to the setjmp in run_decoder() instead. No frame between owns anything to
// destroy: run_decoder() and libjpeg are plain C in this sense, and libjpeg's own memory goes
// with jpeg_destroy_decompress().
struct ErrorManager {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<ErrorManager*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->escape, 1);
}

// A progressive frame may repeat its scans without end, each one a pass over the whole image: a
// few kilobytes could keep a decode busy for minutes. Encoders write about ten.
constexpr int max_scans = 100;

void count_scans(j_common_ptr common) {
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > max_scans) {
        auto* errors = reinterpret_cast<ErrorManager*>(common->err);
        std::snprintf(errors->message, sizeof errors->message, "The image has more than %d scans",
                      max_scans);
        std::longjmp(errors->escape, 1);
    }
}

// Damaged frames are routine on a serial line: their warnings stay off the console, and the
// decode goes on, grey where data was lost, as viewers show such frames. The data running out
// is the one warning that fails: a frame cut short.
void on_message(j_common_ptr decoder, int level) {
    if (level < 0 && decoder->err->msg_code == JWRN_JPEG_EOF) {
        fail(decoder);
    }
}

void print_nothing(j_common_ptr) {}

// What run_decoder() reads or writes; plain data, so that a longjmp past it leaks nothing.
struct DecodeJob {
    const unsigned char* jpeg;
    std::size_t size;
    int shrink;
    // Out of the header, at 1/shrink; `components` as stored (1 grey, 3 colour, 4 CMYK or YCCK).
    int width;
    int height;
    int components;
    // Packed 8-bit RGB pixels of a window of the image, `rows` rows from `first_row` of
    // `columns` from `first_column`; null to read the header only.
    unsigned char* pixels;
    int first_row;
    int rows;
    int first_column;
    int columns;
};

// Four inks, as Adobe's files store them inverted (0 is full ink) or plainly, to RGB without a
// profile: each colour is what its ink and the black leave of the paper.
void cmyk_row_to_rgb(const JSAMPLE* cmyk, int width, bool inverted, unsigned char* rgb) {
    for (int x = 0; x < width; ++x) {
        const JSAMPLE* inks = cmyk + x * 4;
        const int paper = inverted ? inks[3] : 255 - inks[3];
        for (int band = 0; band < rgb_bands; ++band) {
            const int left = inverted ? inks[band] : 255 - inks[band];
            rgb[x * rgb_bands + band] = static_cast<unsigned char>((left * paper + 127) / 255);
        }
    }
}

// 0 when it ran; otherwise `errors->message` says why.
int run_decoder(DecodeJob* job, ErrorManager* errors) {
    jpeg_decompress_struct decoder;
    decoder.err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = fail;
    errors->manager.emit_message = on_message;
    errors->manager.output_message = print_nothing;
    if (setjmp(errors->escape) != 0) {
        jpeg_destroy_decompress(&decoder);
        return 1;
    }
    jpeg_create_decompress(&decoder);
    errors->progress.progress_monitor = count_scans;
    decoder.progress = &errors->progress;
    jpeg_mem_src(&decoder, job->jpeg, static_cast<unsigned long>(job->size));
    jpeg_read_header(&decoder, TRUE);
    decoder.scale_num = 1;
    decoder.scale_denom = static_cast<unsigned int>(job->shrink);
    const bool inks = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // libjpeg turns YCCK into CMYK and grey into RGB itself.
    decoder.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&decoder);
    if (job->pixels == nullptr) {
        job->width = static_cast<int>(decoder.output_width);
        job->height = static_cast<int>(decoder.output_height);
        job->components = decoder.num_components;
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    if (static_cast<int>(decoder.output_width) != job->width ||
        static_cast<int>(decoder.output_height) != job->height) {
        std::strcpy(errors->message, "The image changed size between its header and its decode");
        jpeg_destroy_decompress(&decoder);
        return 1;
    }
    jpeg_start_decompress(&decoder);
    // Columns beside the window are not transformed; libjpeg widens it to whole blocks, and the
    // columns asked for are copied out of that.
    JDIMENSION left = static_cast<JDIMENSION>(job->first_column);
    JDIMENSION across = static_cast<JDIMENSION>(job->columns);
    if (across < decoder.output_width) {
        jpeg_crop_scanline(&decoder, &left, &across);
    }
    const std::size_t skipped = std::size_t(job->first_column) - left;
    const std::size_t out_bytes = std::size_t(job->columns) * rgb_bands;
    const bool direct = !inks && across == static_cast<JDIMENSION>(job->columns);
    // Freed with the decoder, wherever it stops.
    JSAMPARRAY row =
        decoder.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                  decoder.output_width * JDIMENSION(decoder.output_components), 1);
    // Rows above and below are only entropy-decoded, which a baseline frame needs to go on.
    jpeg_skip_scanlines(&decoder, static_cast<JDIMENSION>(job->first_row));
    const auto end = static_cast<JDIMENSION>(job->first_row + job->rows);
    while (decoder.output_scanline < end) {
        unsigned char* out =
            job->pixels + std::size_t(decoder.output_scanline - job->first_row) * out_bytes;
        JSAMPROW target = direct ? out : row[0];
        jpeg_read_scanlines(&decoder, &target, 1);
        if (inks) {
            cmyk_row_to_rgb(row[0] + skipped * 4, job->columns, decoder.saw_Adobe_marker, out);
        } else if (!direct) {
            std::memcpy(out, row[0] + skipped * rgb_bands, out_bytes);
        }
    }
    jpeg_skip_scanlines(&decoder, decoder.output_height - end);
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return 0;
}

}  // namespace

// A window of an image, decoded: `rows` rows from `first_row` of `columns` from `first_column`.
struct Window {
    int first_row = 0;
    int rows = 0;
    int first_column = 0;
    int columns = 0;
    std::shared_ptr<unsigned char[]> pixels;
};

struct OstrellDecoded {
    // An opened image: the borrowed bytes and the decoder scale, with the size and the
    // components from its header.
    const unsigned char* jpeg = nullptr;
    std::size_t jpeg_size = 0;
    int shrink = 1;
    bool random_access = false;
    int width = 0;
    int height = 0;
    int bands = rgb_bands;
    // Packed 8-bit RGB rows: all of a decoded image's.
    std::shared_ptr<unsigned char[]> pixels;
    // Of an opened image with random access, the last windows decoded, newest first, for the
    // cuts that fall in them.
    std::vector<Window> kept;
};

namespace {

// Runs `work`, keeping its failure's message for error().
template <typename Work>
OstrellDecoded* keeping_errors(Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        last_error = "Not enough memory to decode the image";
    } catch (const std::exception& error) {
        last_error = error.what();
    }
    return nullptr;
}

struct DecodeFailure : std::exception {
    explicit DecodeFailure(const char* message) : message(message) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

void run(DecodeJob& job) {
    ErrorManager errors{};
    if (run_decoder(&job, &errors) != 0) {
        throw DecodeFailure(errors.message);
    }
}

// A decoded image of `width` x `height`, its pixels not yet written.
std::unique_ptr<OstrellDecoded> blank(int width, int height) {
    auto image = std::make_unique<OstrellDecoded>();
    image->width = width;
    image->height = height;
    image->pixels = std::make_shared_for_overwrite<unsigned char[]>(
        std::size_t(width) * std::size_t(height) * rgb_bands);
    return image;
}

const char* error() {
    return last_error.c_str();
}

OstrellDecoded* open(const char* data, std::size_t size, int shrink, int random_access) {
    return keeping_errors([&] {
        DecodeJob job{reinterpret_cast<const unsigned char*>(data),
                      size,
                      shrink,
                      0,
                      0,
                      0,
                      nullptr,
                      0,
                      0,
                      0,
                      0};
        run(job);
        auto opened = std::make_unique<OstrellDecoded>();
        opened->jpeg = job.jpeg;
        opened->jpeg_size = size;
        opened->shrink = shrink;
        opened->random_access = random_access != 0;
        opened->width = job.width;
        opened->height = job.height;
        opened->bands = job.components;
        return opened.release();
    });
}

OstrellDecoded* from_pixels(const unsigned char* data, int width, int height) {
    return keeping_errors([&] {
        std::unique_ptr<OstrellDecoded> image = blank(width, height);
        std::memcpy(image->pixels.get(), data,
                    std::size_t(width) * std::size_t(height) * rgb_bands);
        return image.release();
    });
}

// A random-access image keeps two windows of at most this many bytes and columns: the whole of a
// camera frame; of a far larger image, the tiles the preview shows at full size and those beside
// them, which the next tiles want.
constexpr std::size_t max_window_bytes = 16'000'000;
constexpr int max_window_columns = 4096;
constexpr std::size_t windows_kept = 2;

// Where a window of `side` starts to hold a cut of `length` from `at`, in an image of `total`:
// on a grid of half its side, so that every cut up to that size falls in one, and the cuts
// beside it in the same.
int window_start(int at, int length, int side, int total) {
    const int step = std::max(1, side / 2);
    return std::min(length <= step ? at / step * step : at, total - side);
}

Window decode_window(const OstrellDecoded& opened, int x, int y, int width, int height) {
    Window window;
    window.columns = std::clamp(max_window_columns, width, opened.width);
    window.rows = std::clamp(int(max_window_bytes / (std::size_t(window.columns) * rgb_bands)),
                             height, opened.height);
    window.first_column = window_start(x, width, window.columns, opened.width);
    window.first_row = window_start(y, height, window.rows, opened.height);
    window.pixels = blank(window.columns, window.rows)->pixels;
    DecodeJob job{opened.jpeg,   opened.jpeg_size,    opened.shrink,       opened.width,
                  opened.height, opened.bands,        window.pixels.get(), window.first_row,
                  window.rows,   window.first_column, window.columns};
    run(job);
    return window;
}

// Every pixel of `area`, or of the whole image, decoded now, so that bad data fails here; the
// result holds no reference to the bytes.
OstrellDecoded* decode(OstrellDecoded* source, const int* area) {
    return keeping_errors([&] {
        const int whole[] = {0, 0, source->width, source->height};
        const int* cut = area != nullptr ? area : whole;
        const int x = cut[0];
        const int y = cut[1];
        const int width = cut[2];
        const int height = cut[3];
        if (x < 0 || y < 0 || width < 1 || height < 1 || x > source->width - width ||
            y > source->height - height) {
            throw DecodeFailure("The area to decode lies outside the image");
        }
        const auto holds = [&](const Window& window) {
            return x >= window.first_column && x + width <= window.first_column + window.columns &&
                   y >= window.first_row && y + height <= window.first_row + window.rows;
        };
        Window window;
        if (auto kept = std::find_if(source->kept.begin(), source->kept.end(), holds);
            kept != source->kept.end()) {
            window = *kept;
        } else {
            const bool keep = source->random_access;
            if (keep && source->kept.size() == windows_kept) {
                source->kept.pop_back();  // before the next decode, so that two at most are held
            }
            window = decode_window(*source, x, y, width, height);
            if (keep && std::size_t(window.columns) * std::size_t(window.rows) * rgb_bands <=
                            max_window_bytes) {
                source->kept.insert(source->kept.begin(), window);
            }
        }
        if (x == window.first_column && width == window.columns && y == window.first_row &&
            height == window.rows) {
            auto decoded = std::make_unique<OstrellDecoded>();
            decoded->width = width;
            decoded->height = height;
            decoded->pixels = std::move(window.pixels);
            return decoded.release();
        }
        std::unique_ptr<OstrellDecoded> decoded = blank(width, height);
        const std::size_t cut_bytes = std::size_t(width) * rgb_bands;
        const std::size_t window_bytes = std::size_t(window.columns) * rgb_bands;
        for (int row = 0; row < height; ++row) {
            std::memcpy(decoded->pixels.get() + std::size_t(row) * cut_bytes,
                        window.pixels.get() +
                            std::size_t(y - window.first_row + row) * window_bytes +
                            std::size_t(x - window.first_column) * rgb_bands,
                        cut_bytes);
        }
        return decoded.release();
    });
}

OstrellDecoded* resample(OstrellDecoded* source, int width, int height) {
    return keeping_errors([&] {
        std::unique_ptr<OstrellDecoded> scaled = blank(width, height);
        lanczos_resample(source->pixels.get(), source->width, source->height, scaled->pixels.get(),
                         width, height);
        return scaled.release();
    });
}

int width(const OstrellDecoded* image) {
    return image->width;
}

int height(const OstrellDecoded* image) {
    return image->height;
}

int bands(const OstrellDecoded* image) {
    return image->bands;
}

const unsigned char* pixels(const OstrellDecoded* image) {
    return image->pixels.get();
}

void release(OstrellDecoded* image) {
    delete image;
}

constexpr OstrellDecoderFunctions functions{error, open,   from_pixels, decode, resample,
                                            width, height, bands,       pixels, release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OstrellDecoderFunctions*
ostrell_decoder_functions() {
    return &functions;
}
