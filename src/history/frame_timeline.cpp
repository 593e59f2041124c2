/*
 * Keeps three queues in time order, for frames, for seconds that had frames and for byte counts,
 * and makes the drawn rate series from them on request. Adding limits only the number of frame
 * points; the other two queues shrink only through forget_before() or clear(), so the owner has to
 * call forget_before() regularly. Seconds without frames are not stored, and frame_rates() puts in
 * their zeros.
 */
#include "history/frame_timeline.h"

#include <algorithm>
#include <cmath>

#include "capture/capture_state.h"

void FrameTimeline::add_frames(const std::vector<CountedFrame>& frames) {
    if (frames.empty()) {
        return;
    }
    for (const CountedFrame& frame : frames) {
        points.push_back({frame.last_byte_time, frame.number,
                          std::uint32_t(std::min<qsizetype>(frame.data.size(), UINT32_MAX)),
                          !frame.broken.isEmpty()});
        // Arrivals at 12.1 and 12.9 share the entry of second 12, with a count of 2.
        const auto second = std::int64_t(std::floor(frame.last_byte_time));
        if (seconds.empty() || seconds.back().second < second) {
            seconds.push_back({second, 1});
        } else {
            // Arrival times never go back; a frame of an earlier second counts in the last one.
            ++seconds.back().frames;
        }
    }
    while (points.size() > max_frames) {
        points.pop_front();
    }
    ++changes;
}

void FrameTimeline::add_bytes_sample(double time, std::uint64_t total_bytes) {
    // Stays 0 for a first sample, a count that fell or a time that did not advance, which would
    // otherwise wrap the unsigned difference or divide by zero.
    double rate = 0;
    if (!samples.empty() && total_bytes >= samples.back().total_bytes &&
        time > samples.back().time) {
        rate = double(total_bytes - samples.back().total_bytes) / (time - samples.back().time);
    }
    samples.push_back({time, total_bytes, rate});
    ++changes;
}

void FrameTimeline::forget_before(double now) {
    const double oldest = now - span_seconds;
    const std::size_t before = points.size() + seconds.size() + samples.size();
    while (!points.empty() && points.front().time < oldest) {
        points.pop_front();
    }
    // A second goes only once its end is out of the window: second 100 stays until `oldest` passes
    // 101.
    while (!seconds.empty() && double(seconds.front().second) + 1 < oldest) {
        seconds.pop_front();
    }
    // The one sample before the window stays: the first rate inside is measured from it.
    while (samples.size() > 1 && samples[1].time < oldest) {
        samples.pop_front();
    }
    if (points.size() + seconds.size() + samples.size() != before) {
        ++changes;
    }
}

void FrameTimeline::clear() {
    points.clear();
    seconds.clear();
    samples.clear();
    ++changes;
}

std::size_t FrameTimeline::first_frame_at(double time) const {
    const auto at = std::lower_bound(points.begin(), points.end(), time,
                                     [](const TimelineFrame& p, double t) { return p.time < t; });
    return std::size_t(at - points.begin());
}

std::vector<RatePoint> FrameTimeline::frame_rates(double from, double to) const {
    std::vector<RatePoint> rates;
    std::int64_t last = INT64_MIN;
    for (const Second& s : seconds) {
        const double start = double(s.second);
        if (start + 1 < from || start > to) {
            continue;
        }
        // A second without frames between two with frames: the line falls to 0 and rises again.
        if (last != INT64_MIN && s.second > last + 1) {
            // Points sit at the middle of their second. Between frames in seconds 5 and 9, zeros
            // at 6.5 and 8.5 draw the flat stretch; between 5 and 7, the one at 6.5 is enough.
            rates.push_back({double(last + 1) + 0.5, 0});
            if (s.second > last + 2) {
                rates.push_back({double(s.second - 1) + 0.5, 0});
            }
        }
        rates.push_back({start + 0.5, double(s.frames)});
        last = s.second;
    }
    // After a last second of 9 with `to` at 20, zeros at 10.5 and 20 carry the line to the edge.
    if (last != INT64_MIN && double(last + 1) + 0.5 <= to) {
        rates.push_back({double(last + 1) + 0.5, 0});
        rates.push_back({to, 0});
    }
    return rates;
}

std::vector<RatePoint> FrameTimeline::data_rates(double from, double to) const {
    std::vector<RatePoint> rates;
    // Starts at 1, as the first sample has none before it to measure a rate from.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].time >= from && samples[i].time <= to) {
            rates.push_back({samples[i].time, samples[i].rate});
        }
    }
    return rates;
}
