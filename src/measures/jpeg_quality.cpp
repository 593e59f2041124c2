/*
 * Estimates the quality setting behind a JPEG's quantization tables and names its chroma
 * subsampling. The estimate scales the example tables to each quality from 1 to 100 and takes the
 * one with the smallest summed distance from the frame's own tables. It is thus the nearest match,
 * also for tables that were not made by such scaling. The subsampling is worked out separately,
 * from the components' sampling factors.
 */
#include "measures/jpeg_quality.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

using Table = std::array<std::uint16_t, 64>;

// The example tables, in natural order.
constexpr Table standard_luma = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr Table standard_chroma = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// How far `table` is from `standard` scaled to `quality`; values past 255 are clipped to it, as
// baseline encoders do, when the table holds none above.
std::int64_t distance(const Table& table, const Table& standard, int quality, bool wide) {
    // The scaling libjpeg uses, in percent: quality 25 gives 200, 50 gives 100 (the table as it
    // stands), 75 gives 50 and 100 gives 0. Quality must not be 0, which would divide by zero.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        // Adding 50 rounds to the nearest: 16 at quality 75 is (16 * 50 + 50) / 100 = 8.
        long value = (long(standard[i]) * scale + 50) / 100;
        // At quality 100 each value comes to 0 and is raised to 1. At quality 1, 16 becomes 800,
        // which is cut to 255 unless the tables are wide.
        value = std::clamp(value, 1L, wide ? 32767L : 255L);
        sum += std::labs(value - long(table[i]));
    }
    return sum;
}

bool holds_wide_values(const Table& table) {
    return std::any_of(table.begin(), table.end(), [](std::uint16_t value) { return value > 255; });
}

}  // namespace

std::optional<int> estimate_jpeg_quality(const JpegCoding& coding) {
    if (coding.components.empty()) {
        return std::nullopt;
    }
    const auto& luma = coding.tables[std::size_t(coding.components[0].table)];
    if (!luma) {
        return std::nullopt;
    }
    const Table* chroma = nullptr;
    if (coding.components.size() >= 2) {
        const auto& table = coding.tables[std::size_t(coding.components[1].table)];
        // A table shared with the first component is compared once, as luma; measuring it against
        // the chroma example too would distort the sum. Later components are not looked at.
        if (table && coding.components[1].table != coding.components[0].table) {
            chroma = &*table;
        }
    }
    // One value above 255 in either table lifts the limit for both, so the two distances are
    // measured by the same rule.
    const bool wide = holds_wide_values(*luma) || (chroma && holds_wide_values(*chroma));
    int best = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (int quality = 1; quality <= 100; ++quality) {
        std::int64_t d = distance(*luma, standard_luma, quality, wide);
        if (chroma) {
            d += distance(*chroma, standard_chroma, quality, wide);
        }
        // The strict comparison keeps the lower quality on a tie, and the first pass always sets
        // `best`.
        if (d < best_distance) {
            best_distance = d;
            best = quality;
        }
    }
    return best;
}

std::string chroma_subsampling(const JpegCoding& coding) {
    const auto& c = coding.components;
    if (c.size() == 1) {
        return "grayscale";
    }
    // A name needs two chroma components sampled alike and luma factors that are whole multiples
    // of theirs.
    if (c.size() == 3 && c[1].horizontal == c[2].horizontal && c[1].vertical == c[2].vertical &&
        c[0].horizontal % c[1].horizontal == 0 && c[0].vertical % c[1].vertical == 0) {
        // The ratio counts, not the factors: 2x2 with chroma 1x1 is 4:2:0, while 2x2 with chroma
        // 2x1 gives 1 across and 2 down, 4:4:0.
        const int across = c[0].horizontal / c[1].horizontal;
        const int down = c[0].vertical / c[1].vertical;
        struct Name {
            int across, down;
            const char* name;
        };
        constexpr Name names[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"},
                                  {1, 2, "4:4:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
        for (const Name& name : names) {
            if (name.across == across && name.down == down) {
                return name.name;
            }
        }
    }
    // Other layouts list their factors, such as "3x1, 1x1, 1x1" for a ratio without a name here;
    // no components give an empty text.
    std::string factors;
    for (const JpegComponent& component : c) {
        factors += (factors.empty() ? "" : ", ") + std::to_string(component.horizontal) + "x" +
                   std::to_string(component.vertical);
    }
    return factors;
}
