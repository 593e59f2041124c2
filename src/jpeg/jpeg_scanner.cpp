/*
 * Finds complete JPEG images in a run of bytes by searching for marker pairs. find_jpeg_images()
 * looks for a start marker, then for the first end marker after it, and keeps the stretch if
 * is_jpeg_image() accepts it. Both searches go through find_byte_pair(), which reports the size of
 * the bytes when it finds nothing.
 */
#include "jpeg/jpeg_scanner.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_markers.h"

std::size_t find_byte_pair(std::span<const std::uint8_t> bytes, std::size_t from,
                           std::uint8_t first, std::uint8_t second) {
    const std::size_t n = bytes.size();
    if (n < 2) {
        return n;
    }
    const std::size_t last = n - 1;  // a pair must start before the last byte
    const std::uint8_t* p = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen pairs at a time: a pair starts at k where byte k matches `first` and byte k+1
    // matches `second`.
    const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
    const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
    // The second load reads up to p[i + 16], so that index must be inside the bytes; the plain
    // loop below handles the rest.
    while (i + 16 < n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const int mask = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(next, want_second)));
        if (mask != 0) {
            // The lowest set bit is the earliest pair: a mask of binary 1000 gives i + 3.
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        i += 16;
    }
#endif
    for (; i < last; ++i) {
        if (p[i] == first && p[i + 1] == second) {
            return i;
        }
    }
    return n;
}

std::vector<ImageSpan> find_jpeg_images(std::span<const std::uint8_t> bytes) {
    std::vector<ImageSpan> found;
    find_jpeg_images(bytes, found);
    return found;
}

void find_jpeg_images(std::span<const std::uint8_t> bytes, std::vector<ImageSpan>& found) {
    const std::size_t n = bytes.size();
    found.clear();
    std::size_t i = 0;
    while (i + 1 < n) {
        const std::size_t start =
            find_byte_pair(bytes, i, jpeg_marker::prefix, jpeg_marker::start_of_image);
        if (start >= n) {
            break;
        }
        const std::size_t j =
            find_byte_pair(bytes, start + 2, jpeg_marker::prefix, jpeg_marker::end_of_image);
        if (j >= n) {
            break;  // every later start marker would search the same tail in vain
        }
        const ImageSpan candidate{start, j + 1};
        if (is_jpeg_image(bytes, candidate)) {
            found.push_back(candidate);
        }
        // `end` is the D9 itself, so the search resumes one past it.
        i = candidate.end + 1;
    }
}
