#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// The pixels of a raw video's pictures, rows top to bottom without padding.
enum class VideoPixels {
    gray8,
    gray16le,
    rgb32,  // QImage::Format_RGB32's: a 32-bit 0xffRRGGBB word a pixel, in the machine's order
};

// What each picture of a raw video is.
struct RawVideo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    VideoPixels pixels = VideoPixels::rgb32;
};

// A Matroska file (.mkv) of frames as they arrived, each stamped with its arrival time in
// milliseconds since the first frame's (a variable frame rate): JPEG frames exactly as they
// came, each frame's bytes one packet of an MJPEG stream, unchanged; or raw pictures, encoded
// with FFV1, which is lossless, so that a decoder gives back every pixel. Written as the frames
// come, so memory stays flat.
//
// A failure (a full disk, a folder gone) removes the file: a video cut short at an arbitrary
// byte would have no index and no end, and a player would show it only in part if at all.
class VideoWriter {
public:
    // Creates `path`, replacing a file there, for JPEG frames. failure() says why it could not
    // be.
    explicit VideoWriter(const QString& path);
    // The same for raw pictures of one size and layout, which add_pixels() takes.
    VideoWriter(const QString& path, const RawVideo& raw);
    // A video not finished is removed.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds one frame that arrived at `arrival_seconds` (monotonic seconds, any origin). A frame
    // earlier than the one before it is stamped with that one's time. False, and the file
    // removed, on a failure.
    bool add(std::span<const std::uint8_t> jpeg, double arrival_seconds);
    // Adds one raw picture, as add() adds a JPEG: `pixels` in the layout the video was made for,
    // exactly as many bytes as its size takes (else false, and the file removed).
    bool add_pixels(std::span<const std::uint8_t> pixels, double arrival_seconds);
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
    // The muxer opened for `path` with one video stream; false, with the failure, when not.
    bool open_muxer();
    // The header written before the first frame, which arrived at `arrival_seconds`; the time of
    // a frame then, in ms since the first.
    bool start(double arrival_seconds);
    std::int64_t stamp(double arrival_seconds);
    // Writes what the encoder has made.
    bool drain_encoder();

    QString path;
    std::optional<RawVideo> raw;
    std::unique_ptr<Muxer> muxer;
    bool header_written = false;
    double first_time = 0;
    std::int64_t last_ms = 0;
    std::uint64_t frame_count = 0;
    QString failure_text;
};
