/*
 * Passes the unbroken frames of a range to a VideoWriter in order and reports how it went. The
 * writer holds the failure state, which is checked before each frame and again after finishing.
 */
#include "history/video_export.h"

#include "common/byte_view.h"
#include "history/frame_history.h"
#include "video/video_writer.h"

VideoExport export_video(const FrameHistory& history, std::size_t first, std::size_t last,
                         const QString& path) {
    VideoExport result;
    VideoWriter video(path);
    for (std::size_t i = first; i <= last && video.failure().isEmpty(); ++i) {
        const CountedFrame& frame = history.at(i);
        if (!frame.broken.isEmpty()) {
            ++result.broken;
        } else {
            video.add(byte_span(frame.data), frame.last_byte_time);
        }
    }
    if (video.failure().isEmpty()) {
        video.finish();
    }
    // finish() can fail as well, so the failure is read afresh here; frames already added then
    // count for nothing.
    result.written = video.failure().isEmpty() ? video.frames() : 0;
    result.failure = video.failure();
    return result;
}
