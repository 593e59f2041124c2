#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "capture/capture_state.h"
#include "video/clip_maker.h"

class JobProgress;

// A frame's picture at `width` (its aspect kept), or a null image when it does not decode; the
// picture library makes it, above this one. Called on the thread the clip is made on.
using ClipDecoder = std::function<QImage(const CountedFrame& frame, int width)>;

// The size a clip to share is kept under when asked to: the smaller of the limits issue trackers
// put on a free plan's attachment (10 MB, read as decimal megabytes).
inline constexpr std::uint64_t shared_clip_cap = 10'000'000;

// The expected size of a clip, or why there is none.
struct ClipEstimate {
    std::uint64_t bytes = 0;
    bool exact = false;  // the whole clip was encoded, not a sample of it
    QString failure;
    bool cancelled = false;
};

// The size the clip of the sound ones of `frames` would have with `settings`. A clip of at most
// 32 pictures is encoded whole; of a longer one, four runs of 8 pictures spread over it (start,
// a third, two thirds, end) are encoded as one clip, and its size per picture times the clip's
// pictures is the estimate: runs rather than single frames, as both formats store most pictures
// as their change from the one before. Looks at `progress` between frames.
ClipEstimate estimate_clip(std::span<const CountedFrame> frames, const ClipSettings& settings,
                           const ClipDecoder& decode, JobProgress& progress);

// Settings like `settings` whose estimated clip stays under 90% of `cap`: the width lowered
// first (its square is what the size follows), to no less than 160 pixels, then the rate (a
// clip at the recorded timing goes to a fixed rate below its frames' own). `settings` as they
// are when they fit already, or when nothing fits (the export then says so).
ClipSettings fit_clip(std::span<const CountedFrame> frames, const ClipSettings& settings,
                      std::uint64_t cap, const ClipDecoder& decode, JobProgress& progress);

// What an export of frames to a clip wrote.
struct ClipExport {
    std::uint64_t pictures = 0;  // in the clip
    std::uint64_t left_out = 0;  // broken frames and frames that did not decode
    std::uint64_t bytes = 0;     // the clip's size
    ClipSettings settings;       // as written: a cap may have lowered the width and the rate
    QString failure;             // why there is no clip, or empty
    bool cancelled = false;
};

// Writes the sound ones of `frames` to the clip `path` (video/clip_maker.h), each at the arrival
// of its last byte. With a `cap`, the settings are fitted to it first (fit_clip()), and a clip
// that still comes out over it is written again narrower, at most three times more; one that
// never fits is a failure. Counts each frame in `progress` (total: the frames) and stops
// before the next once it is cancelled. A failed or cancelled export leaves no file at `path`.
ClipExport export_clip(std::span<const CountedFrame> frames, const QString& path,
                       const ClipSettings& settings, std::optional<std::uint64_t> cap,
                       const ClipDecoder& decode, JobProgress& progress);
