#pragma once

// The functions of the JPEG decoder module, which holds the JPEG library and the resampler;
// jpeg_image.cpp loads it at the first decode. Plain C across the boundary: no
// exception or C++ type crosses it. A function that fails returns null and leaves
// its message for error() on the same thread.

#include <cstddef>

extern "C" {

struct OstrellDecoded;  // an image of the module: opened (header only) or decoded

struct OstrellDecoderFunctions {
    // The calling thread's message of its last failure.
    const char* (*error)();
    // Opens `size` bytes at `data`, which must outlive the result, reading the header only; its
    // bands are the JPEG's components. `shrink` (1, 2, 4 or 8) scales in the decoder;
    // `random_access` keeps every pixel of the first decode for the cuts after it.
    OstrellDecoded* (*open)(const char* data, std::size_t size, int shrink, int random_access);
    // A decoded image of `width` x `height` packed 8-bit RGB pixels at `data`, copied.
    OstrellDecoded* (*from_pixels)(const unsigned char* data, int width, int height);
    // Every pixel of an opened `image`, or of `area` (x, y, width, height) when given, decoded
    // as packed 8-bit sRGB of 3 bands.
    OstrellDecoded* (*decode)(OstrellDecoded* image, const int* area);
    // A decoded image resampled with Lanczos3 to exactly `width` x `height`.
    OstrellDecoded* (*resample)(OstrellDecoded* image, int width, int height);
    int (*width)(const OstrellDecoded* image);
    int (*height)(const OstrellDecoded* image);
    int (*bands)(const OstrellDecoded* image);
    // The packed rows of a decoded or resampled image.
    const unsigned char* (*pixels)(const OstrellDecoded* image);
    void (*release)(OstrellDecoded* image);
};

// The module's one exported symbol.
const OstrellDecoderFunctions* ostrell_decoder_functions();
}

inline constexpr char ostrell_decoder_entry[] = "ostrell_decoder_functions";
