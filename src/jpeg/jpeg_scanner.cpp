#include "jpeg/jpeg_scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "capture/byte_view.h"
#include "capture/clock.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t marker_prefix = 0xFF;
constexpr std::uint8_t start_of_image = 0xD8;
constexpr std::uint8_t end_of_image = 0xD9;

// The image's bytes: those of a record already held when it has the same bytes, since the
// reader's every rescan finds the same images again; a fresh copy otherwise.
QByteArray image_bytes(std::span<const std::uint8_t> image, const ImageList& held) {
    for (const ImageInfo& record : held) {
        if (std::size_t(record.data.size()) == image.size() &&
            std::memcmp(record.data.constData(), image.data(), image.size()) == 0) {
            return record.data;
        }
    }
    return to_byte_array(image);
}

}  // namespace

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
    while (i + 16 < n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const int mask = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(next, want_second)));
        if (mask != 0) {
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

void scan_jpeg(std::span<const std::uint8_t> raw_data, ImageList& images, const Clock& clock) {
    const std::size_t n = raw_data.size();
    struct Candidate {
        std::size_t start;
        std::size_t end;
    };
    // Only the last two accepted images can survive the cut to two.
    std::array<Candidate, max_held_images> kept{};
    std::size_t accepted = 0;

    std::size_t i = 0;
    while (i + 1 < n) {
        const std::size_t start = find_byte_pair(raw_data, i, marker_prefix, start_of_image);
        if (start >= n) {
            break;
        }
        const std::size_t j = find_byte_pair(raw_data, start + 2, marker_prefix, end_of_image);
        if (j >= n) {
            break;  // every later start marker would search the same tail in vain
        }
        const std::size_t end = j + 1;
        if (end - start + 1 >= min_jpeg_size && raw_data[start + 2] == marker_prefix) {
            kept[accepted % max_held_images] = {start, end};
            ++accepted;
        }
        i = end + 1;
    }
    if (accepted == 0) {
        return;
    }

    const QString timestamp = clock.time_of_day();
    const std::size_t fresh = std::min(accepted, max_held_images);
    for (std::size_t k = accepted - fresh; k < accepted; ++k) {
        const Candidate c = kept[k % max_held_images];
        const std::size_t size = c.end - c.start + 1;
        QByteArray data = image_bytes(raw_data.subspan(c.start, size), images);
        images.push_back({c.start, c.end, size, std::move(data), timestamp});
    }
    if (images.size() > max_held_images) {
        images.erase(images.begin(),
                     images.begin() + static_cast<std::ptrdiff_t>(images.size() - max_held_images));
    }
}
