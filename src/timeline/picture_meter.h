#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "common/background_jobs.h"
#include "measures/frame_numbers.h"
#include "picture/frame_picture.h"

class PictureSeries;
struct CountedFrame;

// Frames above this many pixels are left out of the series: even at 1/8 their decode would hold
// the meter's thread for a good part of a second.
inline constexpr std::int64_t max_series_pixels = 24'000'000;

// The brightness and sharpness of the frame's picture at 1/8 of its size: a JPEG decoded so in
// the decoder, which costs a fraction of a full decode, raw pixels converted and scaled down; the
// sharpness is that of the small picture. Nothing when it does not make a picture or is above
// max_series_pixels. Slow: for a background thread.
std::optional<BrightnessSharpness> measure_reduced(const FrameBytes& frame);

// Measures the frames the tick hands it into a PictureSeries on a background thread, one batch
// at a time, so that it takes one core at most. Frames wait while a batch runs; beyond
// max_waiting the oldest waiting are skipped, as are frames that do not make a picture.
class PictureMeter {
public:
    static constexpr std::size_t max_waiting = 200;

    // `changed` runs on the owner's thread when points were added.
    PictureMeter(PictureSeries& series, std::function<void()> changed);

    void add_frames(const std::vector<CountedFrame>& frames);
    // After a Clear: what waits or is on its way belongs to frames gone.
    void clear();
    bool busy() const { return !waiting.empty() || jobs.busy(); }

private:
    struct Waiting {
        std::uint64_t number;
        double time;
        FrameBytes frame;
    };
    void measure_next();

    PictureSeries& series;
    std::function<void()> changed;
    std::deque<Waiting> waiting;
    BackgroundJobs jobs;
};
