#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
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

// One frame as a video takes it: its bytes, what they are, and the arrival of its last byte.
struct VideoFrame {
    std::span<const std::uint8_t> bytes;
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;  // of a raw frame
    std::uint32_t height = 0;
    double arrival_seconds = 0;
};

class RawImageConverter;
class VideoWriter;

// A Matroska video (video/video_writer.h) of sound frames handed to it one at a time. The first
// frame says what the video holds: JPEGs unchanged, or raw frames of its format and size in
// lossless FFV1 (gray8 and gray16le as their samples, the others as the RGB they are shown in).
// The file is made at once, so that failure() tells early of a path that cannot be written.
class FrameVideo {
public:
    explicit FrameVideo(const QString& path);
    ~FrameVideo();
    FrameVideo(const FrameVideo&) = delete;
    FrameVideo& operator=(const FrameVideo&) = delete;

    // Adds `frame`; false when it is of another kind than the first, and left out.
    bool add(const VideoFrame& frame);
    // False, and no file, on a failure; a video with no frame is a valid, empty one.
    bool finish();
    // Why the video could not be written, or an empty text; the file is then gone.
    const QString& failure() const;
    std::uint64_t frames() const;

private:
    QString path;
    std::unique_ptr<VideoWriter> video;
    std::optional<VideoFrame> first;  // its kind only: the bytes are not kept
    std::unique_ptr<RawImageConverter> converter;
};

// Writes the sound ones of `frames` to the Matroska video `path` (video/video_writer.h), each
// stamped with the arrival of its last byte, through FrameVideo; broken ones are left out and
// counted, and so are the frames of another kind than the first sound one. Counts each
// frame's bytes in `progress` and stops before the next frame once it is cancelled. A failed or
// cancelled export leaves no file at `path`.
VideoExport export_video(std::span<const CountedFrame> frames, const QString& path,
                         JobProgress& progress);
