#pragma once

#include <functional>
#include <vector>

#include "gui_timing.h"
#include "timeline/timeline_panel.h"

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
