#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture/capture_state.h"
#include "gui_timing.h"
#include "timeline/timeline_panel.h"

inline constexpr int timeline_frames_per_second = 60;

// Half a second of frames at 60 a second ending at `end`, numbered on from `number`, sizes moving
// about 20,000 bytes, one in twenty broken.
inline std::vector<CountedFrame> half_second_of_frames(double end, std::uint64_t& number,
                                                       QRandomGenerator& random) {
    std::vector<CountedFrame> frames;
    for (int i = timeline_frames_per_second / 2; i > 0; --i) {
        CountedFrame frame;
        frame.number = ++number;
        frame.last_byte_time = end - double(i - 1) / timeline_frames_per_second;
        frame.first_byte_time = frame.last_byte_time;
        frame.data = QByteArray(qsizetype(15000 + random.bounded(10000)), Qt::Uninitialized);
        frame.broken = random.bounded(20) == 0 ? QStringLiteral("no scan") : QString();
        frames.push_back(frame);
    }
    return frames;
}

// The timeline's plot repainted at each of `ticks` half seconds after `now`, as the tick does:
// `feed(now)` brings that half second, the panel moves on to it, then the repaint is timed.
struct TimelineRepaints {
    std::vector<double> wall_ms;
    std::vector<double> cpu_ms;  // this thread's processor time of the same repaints
};

inline TimelineRepaints time_timeline_repaints(TimelinePanel& panel, int ticks, double& now,
                                               const std::function<void(double now)>& feed) {
    TimelineRepaints times;
    for (int r = 0; r < ticks; ++r) {
        now += 0.5;
        feed(now);
        panel.advance(now);
        times.wall_ms.push_back(
            time_ms([&] { times.cpu_ms.push_back(cpu_ms([&] { panel.plot->repaint(); })); }));
    }
    return times;
}
