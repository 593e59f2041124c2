#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class FrameHistory;

// What an export of frames to a video wrote.
struct VideoExport {
    std::uint64_t written = 0;  // frames in the video
    std::uint64_t broken = 0;   // broken frames left out
    QString failure;            // why there is no video, or empty
};

// Writes the sound frames `first` through `last` (indexes of `history`) to the Matroska video
// `path` (video/video_writer.h), each stamped with the arrival of its last byte; broken ones are
// left out and counted. On a failure no file is left at `path`.
VideoExport export_video(const FrameHistory& history, std::size_t first, std::size_t last,
                         const QString& path);
