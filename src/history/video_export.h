#pragma once

#include <QString>
#include <cstdint>
#include <span>

#include "capture/capture_state.h"

class JobProgress;

// What an export of frames to a video wrote.
struct VideoExport {
    std::uint64_t written = 0;  // frames in the video
    std::uint64_t broken = 0;   // broken frames left out
    // Sound frames left out as the video's stream cannot hold them: of another format than the
    // first sound frame, or, raw, of another size.
    std::uint64_t other_kind = 0;
    QString failure;  // why there is no video, or empty
    bool cancelled = false;
};

// Writes the sound ones of `frames` to the Matroska video `path` (video/video_writer.h), each
// stamped with the arrival of its last byte; broken ones are left out and counted. The first
// sound frame says what the video holds: JPEGs unchanged, or raw frames of its format and size
// in lossless FFV1 (gray8 and gray16le as their samples, the others as the RGB they are shown
// in); a frame of another kind is left out and counted. Counts each
// frame's bytes in `progress` and stops before the next frame once it is cancelled. A failed or
// cancelled export leaves no file at `path`.
VideoExport export_video(std::span<const CountedFrame> frames, const QString& path,
                         JobProgress& progress);
