#pragma once

#include <cstdint>
#include <deque>

// When the bytes a framing still keeps arrived: where each feed ended in the stream, and the time
// of the read that brought it, oldest first.
class FeedArrivals {
public:
    // A feed that ended at stream offset `end`, brought at `us`.
    void add(std::uint64_t end, std::int64_t us) { feeds.push_back({end, us}); }
    // Forgets the feeds that ended at or before `offset`: their bytes are no longer kept.
    void drop_before(std::uint64_t offset);
    void clear() { feeds.clear(); }
    // When the byte at stream `position` arrived; a position past the last feed takes its time.
    std::int64_t arrival_of(std::uint64_t position) const;

private:
    struct Feed {
        std::uint64_t end;
        std::int64_t us;
    };
    std::deque<Feed> feeds;
};
