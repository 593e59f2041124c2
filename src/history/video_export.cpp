/*
 * Puts recorded frames into one video file, frame by frame. export_video walks the frames, skips
 * the broken ones and hands the rest to FrameVideo, whose first frame fixes the pixel kind; later
 * frames of another kind are turned down, and the rest go to the VideoWriter as they came or
 * converted. The writer alone holds the failure text, and the loop, add and finish ask for it
 * through failure(), so nothing more is written after a failure.
 */
#include "history/video_export.h"

#include <QImage>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "pixels/raw_image.h"
#include "video/video_writer.h"

namespace {

// What a raw frame is in a video: gray samples as they came, 16 bits too, and every other format
// as the program shows it, in RGB.
RawVideo raw_video_of(const VideoFrame& frame) {
    const VideoPixels pixels = frame.format == FrameFormat::gray8      ? VideoPixels::gray8
                               : frame.format == FrameFormat::gray16le ? VideoPixels::gray16le
                                                                       : VideoPixels::rgb32;
    return {frame.width, frame.height, pixels};
}

// For JPEGs the size is not compared: a 640x480 JPEG after a 320x240 one is the same kind, while
// the same step between gray8 frames is not.
bool same_kind(const VideoFrame& a, const VideoFrame& b) {
    return a.format == b.format &&
           (a.format == FrameFormat::jpeg || (a.width == b.width && a.height == b.height));
}

}  // namespace

FrameVideo::FrameVideo(const QString& path)
    : path(path),
      video(std::make_unique<VideoWriter>(path)),
      converter(std::make_unique<RawImageConverter>()) {}

FrameVideo::~FrameVideo() = default;

bool FrameVideo::add(const VideoFrame& frame) {
    // True although nothing is written: false means another kind, and export_video would count the
    // frame under other_kind.
    if (!failure().isEmpty()) {
        return true;
    }
    if (!first) {
        first = frame;
        // The span views memory of the caller that may be gone by the next add, so only the format
        // and size are kept.
        first->bytes = {};
        if (frame.format != FrameFormat::jpeg) {
            // The JPEG video made to try the path goes before the raw one takes its place.
            video.reset();
            video = std::make_unique<VideoWriter>(path, raw_video_of(frame));
        }
    } else if (!same_kind(frame, *first)) {
        return false;
    }
    if (frame.format == FrameFormat::jpeg) {
        video->add(frame.bytes, frame.arrival_seconds);
    } else if (raw_video_of(frame).pixels != VideoPixels::rgb32) {
        video->add_pixels(frame.bytes, frame.arrival_seconds);
    } else {
        const QImage shown =
            converter->convert({frame.bytes, frame.format, frame.width, frame.height})
                .convertToFormat(QImage::Format_RGB32);
        // At four bytes a pixel the rows have no padding, so the span is exactly width * height *
        // 4 bytes. It views the memory of `shown`, which has to live until the call returns.
        video->add_pixels(std::span(shown.constBits(), std::size_t(shown.sizeInBytes())),
                          frame.arrival_seconds);
    }
    return true;
}

bool FrameVideo::finish() {
    return failure().isEmpty() && video->finish();
}

const QString& FrameVideo::failure() const {
    return video->failure();
}

std::uint64_t FrameVideo::frames() const {
    return video->frames();
}

VideoExport export_video(std::span<const CountedFrame> frames, const QString& path,
                         JobProgress& progress) {
    VideoExport result;
    FrameVideo video(path);
    for (auto frame = frames.begin(); frame != frames.end() && video.failure().isEmpty(); ++frame) {
        if (progress.cancelled()) {
            // The writer removes a video it has not finished.
            result.cancelled = true;
            return result;
        }
        if (!frame->broken.isEmpty()) {
            ++result.broken;
        } else if (!video.add({byte_span(frame->data), frame->format, frame->width, frame->height,
                               frame->last_byte_time})) {
            ++result.other_kind;
        }
        progress.advance(std::uint64_t(frame->data.size()));
    }
    if (video.failure().isEmpty()) {
        video.finish();
    }
    // Read after finish, which can fail too: 200 frames added and a failed finish give 0 written.
    result.written = video.failure().isEmpty() ? video.frames() : 0;
    result.failure = video.failure();
    return result;
}
