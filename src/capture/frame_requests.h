#pragma once

#include <cstdint>

// How many requests for frames a device is kept asked for at most ("Request after each frame",
// ostrell-capture --outstanding).
inline constexpr int least_outstanding_requests = 1;
inline constexpr int most_outstanding_requests = 8;

// A device that sends a frame per request, kept that many requests ahead: each frame that
// arrives answers one outstanding request, and as many go out again as bring the count back.
class FrameRequests {
public:
    explicit FrameRequests(int keep) : keep(keep) {}

    // Keeps `count` outstanding from the next due() on.
    void set_keep(int count) { keep = count; }
    // After `answered` frames more have arrived: how many requests to send now, which are
    // counted as outstanding from then on.
    int due(std::uint64_t answered = 0) {
        outstanding -= answered < std::uint64_t(outstanding) ? int(answered) : outstanding;
        const int more = keep > outstanding ? keep - outstanding : 0;
        outstanding += more;
        return more;
    }
    // A request that could not be sent is not outstanding.
    void unsent(int count) { outstanding -= count < outstanding ? count : outstanding; }

private:
    int keep;
    int outstanding = 0;
};
