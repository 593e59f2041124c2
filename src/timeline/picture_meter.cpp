#include "timeline/picture_meter.h"

#include "capture/capture_state.h"
#include "measures/picture_series.h"
#include "picture/jpeg_header.h"
#include "picture/jpeg_image.h"

std::optional<BrightnessSharpness> measure_reduced(const QByteArray& jpeg) {
    const std::optional<JpegHeader> header = read_jpeg_header(jpeg);
    if (header && std::int64_t{header->width} * header->height > max_series_pixels) {
        return std::nullopt;
    }
    try {
        return measure_brightness_sharpness(decode_reduced(jpeg, 8));
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

PictureMeter::PictureMeter(PictureSeries& series, std::function<void()> changed)
    : series(series), changed(std::move(changed)), jobs([this] { measure_next(); }) {}

void PictureMeter::add_frames(const std::vector<CountedFrame>& frames) {
    series.count_frames(frames.size());
    for (const CountedFrame& frame : frames) {
        if (frame.format == FrameFormat::jpeg) {
            waiting.push_back({frame.number, frame.last_byte_time, frame.data});
        }
    }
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
    jobs.start(
        "measure_pictures",
        [batch = std::move(batch)] {
            std::vector<PicturePoint> points;
            for (const Waiting& frame : batch) {
                if (const auto measured = measure_reduced(frame.jpeg)) {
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
