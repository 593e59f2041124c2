#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct CountedFrame;

// What the timeline keeps of one frame: no bytes.
struct TimelineFrame {
    double time = 0;  // monotonic seconds of its last byte
    std::uint64_t number = 0;
    std::uint32_t size = 0;
    bool broken = false;
};

// A value of a rate series at a time: frames in one whole second, or bytes per second between
// two samples of the byte count.
struct RatePoint {
    double time = 0;
    double value = 0;
};

// The series the timeline draws, over the last ten minutes: one point per frame (at most
// max_frames, the oldest dropped first beyond that), frames per second by whole seconds, and the
// data rate between the byte counts sampled at each tick.
class FrameTimeline {
public:
    static constexpr double span_seconds = 600;
    // Ten minutes at 60 frames per second.
    static constexpr std::size_t max_frames = 36000;

    // Frames as the capture state counted them, oldest first.
    void add_frames(const std::vector<CountedFrame>& frames);
    // The byte count received since start or Clear, at `time`; a count below the last starts the
    // data rate anew.
    void add_bytes_sample(double time, std::uint64_t total_bytes);
    // Drops everything older than ten minutes before `now`.
    void forget_before(double now);
    void clear();

    // The frames kept, oldest first.
    const std::deque<TimelineFrame>& frames() const { return points; }
    // The index of the first frame kept at `time` or later.
    std::size_t first_frame_at(double time) const;
    // Frames per second in each whole second from `from` to `to` that is not empty or follows
    // one that is not, so a line drawn through them falls to 0 where the frames stopped.
    std::vector<RatePoint> frame_rates(double from, double to) const;
    // Bytes per second between consecutive samples in [from, to], at the later one's time.
    std::vector<RatePoint> data_rates(double from, double to) const;
    // Changes with every change of the series.
    std::uint64_t generation() const { return changes; }

private:
    struct Second {
        std::int64_t second;
        std::uint32_t frames;
    };
    struct Sample {
        double time;
        std::uint64_t total_bytes;
        double rate;  // since the sample before; 0 for the first
    };

    std::deque<TimelineFrame> points;
    std::deque<Second> seconds;
    std::deque<Sample> samples;
    std::uint64_t changes = 0;
};
