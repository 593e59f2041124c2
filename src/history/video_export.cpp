#include "history/video_export.h"

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "video/video_writer.h"

VideoExport export_video(std::span<const CountedFrame> frames, const QString& path,
                         JobProgress& progress) {
    VideoExport result;
    VideoWriter video(path);
    for (auto frame = frames.begin(); frame != frames.end() && video.failure().isEmpty(); ++frame) {
        if (progress.cancelled()) {
            // The writer removes a video it has not finished.
            result.cancelled = true;
            return result;
        }
        if (!frame->broken.isEmpty()) {
            ++result.broken;
        } else {
            video.add(byte_span(frame->data), frame->last_byte_time);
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
