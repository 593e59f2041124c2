/*
 * Keeps the feeds in order of their end offsets, so old ones leave at the front and a lookup can
 * search by halves.
 */
#include "frames/feed_arrivals.h"

#include <algorithm>

void FeedArrivals::drop_before(std::uint64_t offset) {
    while (!feeds.empty() && feeds.front().end <= offset) {
        feeds.pop_front();
    }
}

// Needs at least one feed.
std::int64_t FeedArrivals::arrival_of(std::uint64_t position) const {
    const auto feed =
        std::upper_bound(feeds.begin(), feeds.end(), position,
                         [](std::uint64_t offset, const Feed& fed) { return offset < fed.end; });
    return feed != feeds.end() ? feed->us : feeds.back().us;
}
