/*
 * Estimates a decode's memory from the header alone and words the refusal when that exceeds the
 * budget.
 */
#include "picture/jpeg_header.h"

std::int64_t decode_memory_needed(const JpegHeader& header, int shrink) {
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    const std::int64_t coefficients =
        header.multi_scan ? width * height * header.components * 2 : 0;
    // Sides round up: 1001 pixels at shrink 8 make 126.
    const std::int64_t pixels = ((width + shrink - 1) / shrink) * ((height + shrink - 1) / shrink);
    return coefficients + pixels * 3;
}

QString decode_refusal(const JpegHeader& header, int shrink) {
    const std::int64_t needed = decode_memory_needed(header, shrink);
    if (needed <= decode_memory_budget) {
        return {};
    }
    constexpr std::int64_t megabyte = 1'000'000;
    // A need equal to the budget passes; one byte more, 256,000,001, reads 257 MB.
    return QStringLiteral("Image too large to decode: needs %1 MB")
        .arg((needed + megabyte - 1) / megabyte);
}
