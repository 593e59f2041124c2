#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <span>

// A Matroska file (.mkv) of JPEG frames exactly as they arrived: each frame's bytes are one
// packet of an MJPEG stream, unchanged, stamped with its arrival time in milliseconds since the
// first frame's (a variable frame rate). Written as the frames come, so memory stays flat.
//
// A failure (a full disk, a folder gone) removes the file: a video cut short at an arbitrary
// byte would have no index and no end, and a player would show it only in part if at all.
class VideoWriter {
public:
    // Creates `path`, replacing a file there. failure() says why it could not be.
    explicit VideoWriter(const QString& path);
    // A video not finished is removed.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds one frame that arrived at `arrival_seconds` (monotonic seconds, any origin). A frame
    // earlier than the one before it is stamped with that one's time. False, and the file
    // removed, on a failure.
    bool add(std::span<const std::uint8_t> jpeg, double arrival_seconds);
    // Writes the index and the end and closes the file. False, and the file removed, on a
    // failure. A video with no frame is a valid, empty one.
    bool finish();

    // Why the video could not be written ("cannot write /x/a.mkv: No space left on device"), or
    // an empty text.
    const QString& failure() const { return failure_text; }
    std::uint64_t frames() const { return frame_count; }

private:
    struct Muxer;
    bool fail(int error);
    void close_and_remove();

    QString path;
    std::unique_ptr<Muxer> muxer;
    bool header_written = false;
    double first_time = 0;
    std::int64_t last_ms = 0;
    std::uint64_t frame_count = 0;
    QString failure_text;
};
