#include "history/video_export.h"

#include <QImage>
#include <optional>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "pixels/raw_image.h"
#include "video/video_writer.h"

namespace {

// What a raw frame is in a video: gray samples as they came, 16 bits too, and every other format
// as the program shows it, in RGB.
RawVideo raw_video_of(const CountedFrame& frame) {
    const VideoPixels pixels = frame.format == FrameFormat::gray8      ? VideoPixels::gray8
                               : frame.format == FrameFormat::gray16le ? VideoPixels::gray16le
                                                                       : VideoPixels::rgb32;
    return {frame.width, frame.height, pixels};
}

bool same_kind(const CountedFrame& a, const CountedFrame& b) {
    return a.format == b.format &&
           (a.format == FrameFormat::jpeg || (a.width == b.width && a.height == b.height));
}

}  // namespace

VideoExport export_video(std::span<const CountedFrame> frames, const QString& path,
                         JobProgress& progress) {
    VideoExport result;
    // The first sound frame says what the video holds.
    const CountedFrame* first = nullptr;
    for (const CountedFrame& frame : frames) {
        if (frame.broken.isEmpty()) {
            first = &frame;
            break;
        }
    }
    const bool raw = first != nullptr && first->format != FrameFormat::jpeg;
    std::optional<VideoWriter> made;
    if (raw) {
        made.emplace(path, raw_video_of(*first));
    } else {
        made.emplace(path);
    }
    VideoWriter& video = *made;
    RawImageConverter converter;
    for (auto frame = frames.begin(); frame != frames.end() && video.failure().isEmpty(); ++frame) {
        if (progress.cancelled()) {
            // The writer removes a video it has not finished.
            result.cancelled = true;
            return result;
        }
        if (!frame->broken.isEmpty()) {
            ++result.broken;
        } else if (!same_kind(*frame, *first)) {
            ++result.other_kind;
        } else if (!raw) {
            video.add(byte_span(frame->data), frame->last_byte_time);
        } else if (raw_video_of(*frame).pixels != VideoPixels::rgb32) {
            video.add_pixels(byte_span(frame->data), frame->last_byte_time);
        } else {
            const QImage shown =
                converter
                    .convert({byte_span(frame->data), frame->format, frame->width, frame->height})
                    .convertToFormat(QImage::Format_RGB32);
            video.add_pixels(std::span(shown.constBits(), std::size_t(shown.sizeInBytes())),
                             frame->last_byte_time);
        }
        progress.advance(std::uint64_t(frame->data.size()));
    }
    if (video.failure().isEmpty()) {
        video.finish();
    }
    result.written = video.failure().isEmpty() ? video.frames() : 0;
    result.failure = video.failure();
    return result;
}
