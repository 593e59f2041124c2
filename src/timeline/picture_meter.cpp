/*
 * Measures the brightness and sharpness of frames in batches and adds the results to a
 * PictureSeries. add_frames queues frames, measure_next hands the whole queue to one job, and the
 * job's points go into the series and are announced through `changed`. Frames that arrive while a
 * job runs wait for a later batch.
 */
#include "timeline/picture_meter.h"

#include "capture/capture_state.h"
#include "measures/picture_series.h"
#include "picture/jpeg_image.h"

std::optional<BrightnessSharpness> measure_reduced(const FrameBytes& frame) {
    const std::optional<QSize> size = frame_picture_size(frame);
    // Widening first keeps the product from overflowing int. A frame of unknown size passes on to
    // be reduced.
    if (size && std::int64_t{size->width()} * size->height() > max_series_pixels) {
        return std::nullopt;
    }
    try {
        return measure_brightness_sharpness(frame_reduced(frame, 8));
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

PictureMeter::PictureMeter(PictureSeries& series, std::function<void()> changed)
    : series(series), changed(std::move(changed)), jobs([this] { measure_next(); }) {}

void PictureMeter::add_frames(const std::vector<CountedFrame>& frames) {
    series.count_frames(frames.size());
    for (const CountedFrame& frame : frames) {
        waiting.push_back({frame.number, frame.last_byte_time,
                           FrameBytes(frame.data, frame.format, frame.width, frame.height)});
    }
    // The oldest go first; they were counted in the series above, but get no point.
    while (waiting.size() > max_waiting) {
        waiting.pop_front();
    }
    measure_next();
}

void PictureMeter::clear() {
    waiting.clear();
    jobs.drop_started();
}

void PictureMeter::measure_next() {
    if (jobs.busy() || waiting.empty()) {
        return;
    }
    std::vector<Waiting> batch(std::make_move_iterator(waiting.begin()),
                               std::make_move_iterator(waiting.end()));
    waiting.clear();
    // The work uses its own batch and no member; the series and `changed` are touched in the
    // second function alone.
    jobs.start(
        "measure_pictures",
        [batch = std::move(batch)] {
            std::vector<PicturePoint> points;
            for (const Waiting& frame : batch) {
                if (const auto measured = measure_reduced(frame.frame)) {
                    points.push_back(
                        {frame.time, frame.number, measured->brightness, measured->sharpness});
                }
            }
            return points;
        },
        [this](const std::vector<PicturePoint>& points) {
            for (const PicturePoint& point : points) {
                series.add(point);
            }
            if (!points.empty() && changed) {
                changed();
            }
        });
}
