#include "recording/playback_timeline.h"

#include <algorithm>

namespace {

constexpr std::int64_t us_per_second = 1000000;
constexpr std::int64_t bits_per_byte = 10;  // a start bit, 8 data bits and a stop bit

// Integer arithmetic in 128 bits, so that time_at() and bytes_at() agree to the byte.
using Wide = __int128;

Wide ceil_div(Wide a, Wide b) {
    return (a + b - 1) / b;
}

// Times and counts past what 64 bits hold (a hostile frames.csv, a slow pace over a huge
// stream) stay at the largest value rather than wrap.
std::int64_t saturated_time(Wide us) {
    return us > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(us);
}

std::uint64_t saturated_bytes(Wide bytes) {
    return bytes > Wide(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

}  // namespace

PlaybackTimeline::PlaybackTimeline(std::vector<Point> known, std::int64_t baud_rate)
    : baud_rate(std::max<std::int64_t>(baud_rate, 1)) {
    points.reserve(known.size() + 1);
    points.push_back({0, 0});
    points.insert(points.end(), known.begin(), known.end());
}

std::uint64_t PlaybackTimeline::bytes_at(std::int64_t us) const {
    if (us < 0) {
        return 0;
    }
    // Where time_at() stays for everything past it.
    if (us == INT64_MAX) {
        return UINT64_MAX;
    }
    const auto later = std::upper_bound(points.begin(), points.end(), us,
                                        [](std::int64_t at, const Point& p) { return at < p.us; });
    const Point& from = *(later - 1);
    if (later == points.end()) {
        const Wide paced = Wide(us - from.us) * baud_rate / (bits_per_byte * us_per_second);
        return saturated_bytes(from.bytes + paced);
    }
    const Wide span_bytes = later->bytes - from.bytes;
    return from.bytes +
           static_cast<std::uint64_t>(span_bytes * (us - from.us) / (later->us - from.us));
}

std::int64_t PlaybackTimeline::time_at(std::uint64_t bytes) const {
    if (bytes == 0) {
        return 0;
    }
    const auto reaching =
        std::lower_bound(points.begin(), points.end(), bytes,
                         [](const Point& p, std::uint64_t wanted) { return p.bytes < wanted; });
    const Point& from = *(reaching - 1);
    if (reaching == points.end()) {
        return saturated_time(
            from.us +
            ceil_div(Wide(bytes - from.bytes) * bits_per_byte * us_per_second, baud_rate));
    }
    const Wide span_bytes = reaching->bytes - from.bytes;
    return saturated_time(
        from.us + ceil_div(Wide(bytes - from.bytes) * (Wide(reaching->us) - from.us), span_bytes));
}
