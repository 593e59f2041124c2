/*
 * Plots what came in over the last minute or ten as bands stacked over one time axis, and lets the
 * user choose the bands, read values, pick frames and export the device's values. The panel owns
 * the frame timeline, the gap marks and the picture measurements, and reads the device's values
 * from a store it is given; the plot refers to all of these and keeps no copy of the data. New
 * data is only stored when it comes; advance then moves the time on, drops what is too old and
 * hands the plot its view. The ticked items of the list decide which bands the plot gets.
 */
#include "timeline/timeline_panel.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "capture/capture_state.h"
#include "capture/clock.h"
#include "common/handler_guard.h"
#include "common/number_format.h"
#include "picture/dialogs.h"
#include "telemetry/telemetry_csv.h"
#include "widgets/job_progress_bar.h"

namespace {

// Room for the numbers at the top and bottom of a band, which are right-aligned to end 6 pixels
// before it.
constexpr double left_margin = 76;
constexpr double right_margin = 12;
constexpr double top_margin = 18;     // room for the first band's title
constexpr double band_gap = 22;       // the next band's title
constexpr double bottom_margin = 20;  // the time axis' labels
constexpr double min_band_height = 48;
// How near the pointer must be to a frame's point to name or pick it.
constexpr double pick_distance = 6;
// New device series are shown at once while fewer plots than this are: the five of the frames
// and the pictures, and a few of the device's.
constexpr std::size_t shown_at_once = 10;
// The most plots shown together: each keeps its height, and the picture of them all is drawn anew
// at every tick.
constexpr std::size_t most_shown = 24;

using Kind = TimelineBand::Kind;

// Taken by series number modulo 6, so the series with index 6 has the colour of index 0 again.
const QColor value_colours[] = {{0xC0, 0x60, 0x00}, {0x00, 0x80, 0x90}, {0xA0, 0x20, 0x70},
                                {0x50, 0x70, 0x10}, {0x30, 0x40, 0xB0}, {0x90, 0x50, 0x30}};

// A round number at or above `value`, for the top of an axis: 1, 2 or 5 times a power of ten.
double axis_top(double value) {
    // Zero has no logarithm, and callers divide by the result, so an empty or all-zero band gets a
    // top of 1.
    if (value <= 0) {
        return 1;
    }
    // For 340 the power is 100; 100 and 200 are too small, so the top is 500. For 700 it is 10 *
    // 100 = 1000.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (value <= step * power) {
            return step * power;
        }
    }
    // The step of 10 should already catch the value; this covers a logarithm that was rounded
    // down.
    return 10 * power;
}

// Below 0.05 the one decimal would read "-0.0 s". A time slightly ahead of `now` also reads "now".
QString seconds_ago(double seconds) {
    return seconds < 0.05 ? QStringLiteral("now") : QStringLiteral("-%1 s").arg(seconds, 0, 'f', 1);
}

// Ten significant digits without trailing zeros: 21.5 stays "21.5", and very large or small values
// turn to exponents.
QString value_text(double value) {
    return QString::number(value, 'g', 10);
}

// What a plot shows until set_bands is called for the first time.
const std::vector<TimelineBand> frame_bands = {
    {Kind::frame_rate}, {Kind::frame_sizes}, {Kind::data_rate}};

// The same two colours as in PictureSeriesView.
const QColor brightness_colour(200, 140, 20);
const QColor sharpness_colour(40, 120, 200);

// The one trace of a band of values over time: a line through them while they are few (a dot
// each when very few, so that one alone shows), else per column of pixels a line over the values
// in it and the last one of the column before, so the trace stays joined. `samples` are in time
// order, from `first`; `x_of` and `y_of` place a time and a value.
template <typename Samples, typename Value, typename X, typename Y>
void draw_trace(QPainter& painter, QRectF area, const Samples& samples, std::size_t first,
                Value value_of, X x_of, Y y_of, double from, double span, const QColor& colour) {
    const int columns = std::max(1, int(area.width()));
    // Two pixels wider than the band, so dots on its edge stay whole, while the line from a sample
    // before the span is cut off.
    painter.setClipRect(area.adjusted(-2, -2, 2, 2));
    painter.setPen(QPen(colour, 0));
    // Up to two samples per pixel column are joined directly: in a band 900 pixels wide, up to
    // 1800 samples. Beyond that the work of drawing is bound by the width, not by the number of
    // samples.
    if (samples.size() - first <= std::size_t(columns) * 2) {
        QPolygonF line;
        line.reserve(qsizetype(samples.size() - first));
        for (std::size_t i = first; i < samples.size(); ++i) {
            line << QPointF(x_of(samples[i].time), y_of(value_of(samples[i])));
        }
        painter.drawPolyline(line);
        // In a band 900 pixels wide, dots are drawn for up to 112 samples.
        if (line.size() <= columns / 8) {
            for (const QPointF& p : line) {
                painter.fillRect(QRectF(p - QPointF(1.5, 1.5), QSizeF(3, 3)), colour);
            }
        }
    } else {
        struct Column {
            // `low` above `high` marks a column without samples; `last` means something only when
            // there are some.
            double low = INFINITY, high = -INFINITY, last = 0;
        };
        // One more than the width, because a sample at the very end of the span falls on index
        // `columns`. The clamp below also brings the sample from before the span into column 0.
        std::vector<Column> spans(std::size_t(columns) + 1);
        const double pixels_per_second = area.width() / span;
        for (std::size_t i = first; i < samples.size(); ++i) {
            const auto c = std::size_t(
                std::clamp(int((samples[i].time - from) * pixels_per_second), 0, columns));
            const double value = value_of(samples[i]);
            Column& column = spans[c];
            column.low = std::min(column.low, value);
            column.high = std::max(column.high, value);
            // Relies on the time order of the samples: the last one written is the latest in the
            // column.
            column.last = value;
        }
        std::vector<QLineF> lines;
        std::optional<double> before;
        for (std::size_t c = 0; c < spans.size(); ++c) {
            // An empty column draws nothing and leaves `before` as it is, so the next filled
            // column still reaches back to the last value seen.
            if (spans[c].low > spans[c].high) {
                continue;
            }
            const double x = area.left() + double(c) + 0.5;
            // If the column before ended at 5 and this one holds 8 to 9, the line runs from 5 to 9
            // and meets its neighbour.
            const double lowest = before ? std::min(spans[c].low, *before) : spans[c].low;
            const double highest = before ? std::max(spans[c].high, *before) : spans[c].high;
            // y grows downwards, so the 1 taken off makes the line a pixel longer at the top; a
            // column with a single value would otherwise have no length.
            lines.emplace_back(x, y_of(lowest), x, y_of(highest) - 1);
            before = spans[c].last;
        }
        painter.drawLines(lines.data(), int(lines.size()));
    }
    painter.setClipping(false);
}

// The first of the points measured at or after `time`.
std::size_t first_point_at(const std::deque<PicturePoint>& points, double time) {
    // A binary search, so the points must be in time order. Gives size() when all are earlier,
    // which callers use as an empty range.
    return std::size_t(
        std::lower_bound(points.begin(), points.end(), time,
                         [](const PicturePoint& point, double at) { return point.time < at; }) -
        points.begin());
}

}  // namespace

// Keeps references and pointers to the data, so their owner must outlive the plot. `telemetry` and
// `pictures` may be null; their bands then stay without values.
TimelinePlot::TimelinePlot(const FrameTimeline& series, const std::deque<TimelineGap>& gaps,
                           const TelemetryStore* telemetry, const PictureSeries* pictures,
                           QWidget* parent)
    : QWidget(parent),
      series(series),
      gaps(gaps),
      telemetry(telemetry),
      pictures(pictures),
      bands(frame_bands) {
    // Without this, move events come only while a button is held, and the readout would not follow
    // the pointer.
    setMouseTracking(true);
    setMinimumSize(400, 300);
    setAccessibleName(QStringLiteral("Timeline plots"));
    // Qt then does not clear the widget before painting, so paintEvent has to cover all of the
    // exposed area; draw fills the whole picture first for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelinePlot::set_bands(std::vector<TimelineBand> shown) {
    bands = std::move(shown);
    // Each band keeps room to be read; the window scrolls past that.
    const auto count = double(bands.size());
    // Five bands need 18 + 20 + 5 * 48 + 4 * 22 = 366 pixels; three need 226 and get the lower
    // limit of 300.
    setMinimumHeight(std::max(300, int(top_margin + bottom_margin + count * min_band_height +
                                       std::max(0.0, count - 1) * band_gap)));
    update();
}

void TimelinePlot::set_view(double span, double new_now) {
    shown_span = span;
    now = new_now;
    update();
}

// The bands share the height left after margins and gaps: with 3 bands in 300 pixels each is (300
// - 38 - 44) / 3, about 72.7 high, and the next starts 22 below it.
QRectF TimelinePlot::band_rect(std::size_t band) const {
    // At least 1, as x_of and time_of ask for band 0 even when no band is shown.
    const auto count = double(std::max<std::size_t>(1, bands.size()));
    const double height =
        (this->height() - top_margin - bottom_margin - (count - 1) * band_gap) / count;
    // Never below one pixel, because callers divide by the width and the height.
    return {left_margin, top_margin + double(band) * (height + band_gap),
            std::max(1.0, width() - left_margin - right_margin), std::max(1.0, height)};
}

// The series number counts only for device values; the other kinds are found by kind alone.
std::optional<std::size_t> TimelinePlot::band_of(Kind kind, std::size_t series_index) const {
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].kind == kind &&
            (kind != Kind::device_values || bands[i].series == series_index)) {
            return i;
        }
    }
    return std::nullopt;
}

// The margins and the gaps between bands, titles included, belong to no band.
std::optional<std::size_t> TimelinePlot::band_at(QPointF at) const {
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (band_rect(i).contains(at)) {
            return i;
        }
    }
    return std::nullopt;
}

QString TimelinePlot::band_title(const TimelineBand& band) const {
    switch (band.kind) {
        case Kind::frame_rate:
            return QStringLiteral("Frames/s");
        case Kind::frame_sizes:
            return QStringLiteral("Frame size (bytes)");
        case Kind::data_rate:
            return QStringLiteral("Data rate (B/s)");
        case Kind::brightness:
            return QStringLiteral("Brightness (mean luma)");
        case Kind::sharpness:
            return QStringLiteral("Sharpness");
        case Kind::device_values:
            break;
    }
    // Only device bands get here; their title is the name the series has in the store.
    return values_of(band.series).name;
}

const TelemetrySeries& TimelinePlot::values_of(std::size_t series_index) const {
    // Static, since a reference to it is returned. It has no samples, so a band that names a lost
    // series is drawn empty instead of reading past the store's end.
    static const TelemetrySeries none;
    // A band may name a series a Clear took, until the panel lists the new ones.
    return telemetry != nullptr && series_index < telemetry->series().size()
               ? telemetry->series()[series_index]
               : none;
}

// All bands have the same left and right edge, so band 0 serves for each. With a span of 60 s over
// 600 pixels, a time 15 s before `now` lies 150 pixels left of the right edge. Times outside the
// span are not held back and land outside the band.
double TimelinePlot::x_of(double time) const {
    const QRectF area = band_rect(0);
    return area.right() - (now - time) / shown_span * area.width();
}

// The reverse of x_of: 150 pixels left of the right edge gives `now` - 15 s in that example.
double TimelinePlot::time_of(double x) const {
    const QRectF area = band_rect(0);
    return now - (area.right() - x) / area.width() * shown_span;
}

// Looks only at frames in view, so the scale shrinks again once a large frame has left the span.
// The result is above zero even without frames.
double TimelinePlot::size_top() const {
    std::uint32_t largest = 0;
    const auto& frames = series.frames();
    for (std::size_t i = series.first_frame_at(now - shown_span); i < frames.size(); ++i) {
        largest = std::max(largest, frames[i].size);
    }
    return axis_top(largest);
}

// Without a band of frame sizes it falls back to the first band. Its x is right all the same, and
// PictureSeriesView needs no more than that.
QPointF TimelinePlot::point_of(const TimelineFrame& frame) const {
    const QRectF area = band_rect(band_of(Kind::frame_sizes).value_or(0));
    return {x_of(frame.time), area.bottom() - frame.size / size_top() * area.height()};
}

// Uses the same range as draw_values, so the point given lies on the trace drawn. The range must
// not be empty, which value_range sees to.
QPointF TimelinePlot::value_point(std::size_t series_index, const TelemetrySample& sample) const {
    const QRectF area = band_rect(band_of(Kind::device_values, series_index).value_or(0));
    const auto [low, high] = value_range({Kind::device_values, series_index});
    return {x_of(sample.time), area.bottom() - (sample.value - low) / (high - low) * area.height()};
}

// Ends of a band's value axis, for what is in view. The upper is above the lower in each case,
// since callers divide by the difference.
std::pair<double, double> TimelinePlot::value_range(const TimelineBand& band) const {
    if (band.kind == Kind::brightness) {
        return {0, 255};
    }
    if (band.kind == Kind::sharpness) {
        // Stays 0 when nothing was measured in view; axis_top turns that into 1.
        double sharpest = 0;
        if (pictures != nullptr) {
            const auto& points = pictures->points();
            for (std::size_t i = first_point_at(points, now - shown_span); i < points.size(); ++i) {
                sharpest = std::max(sharpest, points[i].sharpness);
            }
        }
        return {0, axis_top(sharpest)};
    }
    const std::size_t series_index = band.series;
    const auto& samples = values_of(series_index).samples;
    const std::size_t first = values_of(series_index).first_at(now - shown_span);
    // No sample in view: any range will do that is not empty.
    if (first == samples.size()) {
        return {0, 1};
    }
    double low = samples[first].value;
    double high = low;
    for (std::size_t i = first + 1; i < samples.size(); ++i) {
        low = std::min(low, samples[i].value);
        high = std::max(high, samples[i].value);
    }
    // All values equal would give a range of no height. A steady 20 gets a margin of 2 and so an
    // axis from 18 to 22, with the line in the middle; the margin is at least 0.1, for values near
    // zero.
    if (high - low <= 0) {
        const double margin = std::max(std::abs(high), 1.0) * 0.1;
        low -= margin;
        high += margin;
    }
    // Round ends, four steps or a little more apart.
    const double step = axis_top((high - low) / 4);
    // Values from 3.2 to 17 give 13.8 / 4 = 3.45, so a step of 5 and an axis from 0 to 20.
    return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

// Compares the frame at or after the time with the one before it; at equal distance the later one
// is taken. Past the last frame it gives the last, and nothing only when there are no frames.
std::optional<TimelineFrame> TimelinePlot::frame_nearest(double time) const {
    const auto& frames = series.frames();
    const std::size_t after = series.first_frame_at(time);
    if (after == frames.size()) {
        return frames.empty() ? std::nullopt : std::optional(frames.back());
    }
    if (after > 0 && time - frames[after - 1].time < frames[after].time - time) {
        return frames[after - 1];
    }
    return frames[after];
}

std::optional<TimelineFrame> TimelinePlot::frame_at(QPointF at) const {
    const std::optional<std::size_t> size_band = band_of(Kind::frame_sizes);
    // The band is widened by the pick distance, so points on its very edge can be reached from
    // outside it too.
    if (!size_band || !band_rect(*size_band)
                           .adjusted(-pick_distance, -pick_distance, pick_distance, pick_distance)
                           .contains(at)) {
        return std::nullopt;
    }
    // The pick distance as time: 6 pixels of 600 at a span of 60 s are 0.6 s. Frames further off
    // cannot be in reach, so the loop leaves them out.
    const double slack = pick_distance / band_rect(*size_band).width() * shown_span;
    const auto& frames = series.frames();
    // Worked out once for the loop; point_of would go through all frames in view again for each
    // candidate.
    const double top = size_top();
    const QRectF area = band_rect(*size_band);
    std::optional<TimelineFrame> nearest;
    // Distances stay squared, so the limit is 36 and no root is needed.
    double best = pick_distance * pick_distance;
    for (std::size_t i = series.first_frame_at(time_of(at.x()) - slack);
         i < frames.size() && frames[i].time <= time_of(at.x()) + slack; ++i) {
        const QPointF point(x_of(frames[i].time),
                            area.bottom() - frames[i].size / top * area.height());
        const QPointF d = point - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // With "or equal" a later frame wins a tie, and a point exactly 6 pixels away still
        // counts.
        if (distance <= best) {
            best = distance;
            nearest = frames[i];
        }
    }
    return nearest;
}

// A gap is drawn as a line over the full height of the size band, so only the horizontal distance
// counts once the pointer is within that height.
std::optional<TimelineGap> TimelinePlot::gap_at(QPointF at) const {
    const std::optional<std::size_t> size_band = band_of(Kind::frame_sizes);
    if (!size_band) {
        return std::nullopt;
    }
    const QRectF area = band_rect(*size_band);
    if (at.y() < area.top() || at.y() > area.bottom()) {
        return std::nullopt;
    }
    std::optional<TimelineGap> nearest;
    double best = pick_distance;
    for (const TimelineGap& gap : gaps) {
        const double distance = std::abs(x_of(gap.time) - at.x());
        // Marks are kept for ten minutes; with a shorter span the older ones are not drawn and
        // must not be named.
        if (gap.time >= now - shown_span && distance <= best) {
            best = distance;
            nearest = gap;
        }
    }
    return nearest;
}

// The text for the pointer, tried from the most exact target to the least: a frame's point, a
// gap's line, then the value of the band. Empty text means there is nothing to name.
QString TimelinePlot::value_at(QPointF at) const {
    const double time = time_of(at.x());
    // In the margins left and right the time lies outside the span.
    if (time < now - shown_span || time > now) {
        return {};
    }
    if (const std::optional<TimelineFrame> frame = frame_at(at)) {
        return QStringLiteral("Frame #%1: %2 bytes%3, %4")
            .arg(frame->number)
            .arg(group_thousands(frame->size))
            .arg(frame->broken ? QStringLiteral(", broken") : QString())
            .arg(seconds_ago(now - frame->time));
    }
    if (const std::optional<TimelineGap> gap = gap_at(at)) {
        return QStringLiteral("Gap before frame #%1: %2 dropped, %3")
            .arg(gap->number)
            .arg(group_thousands(gap->dropped))
            .arg(seconds_ago(now - gap->time));
    }
    // Gives nothing when there are no rates in the window; the callers then show 0.
    const auto nearest_rate = [&](const std::vector<RatePoint>& rates) -> std::optional<double> {
        std::optional<double> value;
        double best = 1e300;
        for (const RatePoint& rate : rates) {
            if (std::abs(rate.time - time) < best) {
                best = std::abs(rate.time - time);
                value = rate.value;
            }
        }
        return value;
    };
    // Rates are asked for only around the pointer: 1.6 s to each side at a span of 60 s, 7 s at
    // ten minutes.
    const double window = shown_span / 100 + 1;
    const std::optional<std::size_t> band = band_at(at);
    if (!band) {
        return {};
    }
    switch (bands[*band].kind) {
        case Kind::frame_rate: {
            const auto value = nearest_rate(series.frame_rates(time - window, time + window));
            return QStringLiteral("Frames/s: %1, %2")
                .arg(QString::number(value.value_or(0), 'f', 0), seconds_ago(now - time));
        }
        case Kind::data_rate: {
            const auto value = nearest_rate(series.data_rates(time - window, time + window));
            return QStringLiteral("Data rate: %1 B/s, %2")
                .arg(group_thousands(std::uint64_t(std::llround(value.value_or(0)))),
                     seconds_ago(now - time));
        }
        // A frame or gap near the pointer was dealt with above, so here there is none to tell of.
        case Kind::frame_sizes:
            return {};
        case Kind::brightness:
        case Kind::sharpness:
            return picture_value_at(bands[*band].kind, time);
        case Kind::device_values:
            break;
    }
    // The device's value nearest in time, of those in view.
    const TelemetrySeries& values = values_of(bands[*band].series);
    // The nearest sample is either the first at or after the time or the one before it.
    const std::size_t after = values.first_at(time);
    std::optional<TelemetrySample> nearest;
    // When `after` is 0, `after - 1` wraps to the largest size_t and fails the size check below,
    // so the first sample needs no case of its own.
    for (const std::size_t i : {after - 1, after}) {
        // The earlier sample is tried first and replaced only by one strictly nearer. Samples from
        // before the span are passed over, though draw_values uses one of them to start its line.
        if (i < values.samples.size() && values.samples[i].time >= now - shown_span &&
            (!nearest ||
             std::abs(values.samples[i].time - time) < std::abs(nearest->time - time))) {
            nearest = values.samples[i];
        }
    }
    if (!nearest) {
        return {};
    }
    return QStringLiteral("%1: %2, %3")
        .arg(values.name, value_text(nearest->value), seconds_ago(now - nearest->time));
}

// Searches the points as value_at does the device's samples. The frame it names is the nearest one
// measured, which need not be the nearest that came, as frames may be skipped.
QString TimelinePlot::picture_value_at(Kind kind, double time) const {
    if (pictures == nullptr) {
        return {};
    }
    // The frame measured nearest in time, of those in view.
    const auto& points = pictures->points();
    const std::size_t after = first_point_at(points, time);
    std::optional<PicturePoint> nearest;
    for (const std::size_t i : {after - 1, after}) {
        if (i < points.size() && points[i].time >= now - shown_span &&
            (!nearest || std::abs(points[i].time - time) < std::abs(nearest->time - time))) {
            nearest = points[i];
        }
    }
    if (!nearest) {
        return {};
    }
    return kind == Kind::brightness ? QStringLiteral("Frame #%1: brightness %2, %3")
                                          .arg(nearest->number)
                                          .arg(nearest->brightness, 0, 'f', 1)
                                          .arg(seconds_ago(now - nearest->time))
                                    : QStringLiteral("Frame #%1: sharpness %2, %3")
                                          .arg(nearest->number)
                                          .arg(nearest->sharpness, 0, 'f', 1)
                                          .arg(seconds_ago(now - nearest->time));
}

void TimelinePlot::paintEvent(QPaintEvent* event) {
    // Drawn anew only when what it shows changed; otherwise the picture kept is copied.
    const qreal ratio = devicePixelRatioF();
    // 0 stands in for a store that is not there, so the comparison below never sees a change in
    // it.
    const std::uint64_t values_generation = telemetry ? telemetry->generation() : 0;
    const std::uint64_t pictures_generation = pictures ? pictures->generation() : 0;
    // The generations tell of new data, the rest of a new view. Whatever else draw comes to depend
    // on must be compared here and saved below, or the old picture stays on screen.
    if (picture.size() != size() * ratio || picture_generation != series.generation() ||
        picture_values_generation != values_generation ||
        picture_pictures_generation != pictures_generation || picture_now != now ||
        picture_span != shown_span || picture_bands != bands) {
        if (picture.size() != size() * ratio) {
            // The pixmap is in device pixels: a widget of 400 by 300 at a ratio of 2 gets 800 by
            // 600. With the ratio set on it, draw can go on using widget coordinates.
            picture = QPixmap(size() * ratio);
            picture.setDevicePixelRatio(ratio);
        }
        // Ends with this block, so the pixmap is no longer being painted on when it is copied
        // below.
        QPainter painter(&picture);
        draw(painter);
        picture_generation = series.generation();
        picture_values_generation = values_generation;
        picture_pictures_generation = pictures_generation;
        picture_bands = bands;
        picture_now = now;
        picture_span = shown_span;
        // Counts the times the picture was drawn, not the paint events.
        ++drawn_count;
    }
    QPainter painter(this);
    // Copies only the exposed part. The target is in widget coordinates, the source in device
    // pixels: (10, 20) at a ratio of 2 is read from (20, 40).
    painter.drawPixmap(
        event->rect(), picture,
        QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

// Later steps paint over earlier ones: background, frames and titles of the bands, grid, then the
// data.
void TimelinePlot::draw(QPainter& painter) {
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    const QFontMetrics metrics = painter.fontMetrics();
    // Has to return here, as `bands.size() - 1` below would wrap around.
    if (bands.empty()) {
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No series chosen"));
        return;
    }
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const QRectF area = band_rect(band);
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawRect(area);
        painter.setPen(palette().text().color());
        painter.drawText(QPointF(area.left(), area.top() - 5), band_title(bands[band]));
    }
    // The time axis: a tick every tenth of the span.
    const QRectF last = band_rect(bands.size() - 1);
    // At 60 s there is a grid line every 6 s and, on even steps only, a label every 12 s; at ten
    // minutes the labels read "-2 min", "-4 min" and so on.
    for (int i = 0; i <= 10; ++i) {
        const double ago = shown_span * i / 10;
        const double x = x_of(now - ago);
        painter.setPen(QColor(0xE4, 0xE4, 0xE4));
        for (std::size_t band = 0; band < bands.size(); ++band) {
            const QRectF area = band_rect(band);
            painter.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
        }
        if (i % 2 == 0) {
            painter.setPen(palette().text().color());
            const QString label = i == 0              ? QStringLiteral("now")
                                  : shown_span >= 120 ? QStringLiteral("-%1 min").arg(ago / 60)
                                                      : QStringLiteral("-%1 s").arg(ago);
            const double w = metrics.horizontalAdvance(label);
            // Centred on its line but kept inside the widget; at the right edge "now" could
            // otherwise run out of the narrow margin.
            painter.drawText(QPointF(std::clamp(x - w / 2, 0.0, width() - w), last.bottom() + 15),
                             label);
        }
    }
    const double from = now - shown_span;
    for (std::size_t band = 0; band < bands.size(); ++band) {
        const QRectF area = band_rect(band);
        switch (bands[band].kind) {
            case Kind::frame_rate:
                draw_rates(painter, area, series.frame_rates(from, now), QColor(0x20, 0x80, 0x20));
                break;
            case Kind::frame_sizes:
                draw_gaps(painter, area);
                draw_sizes(painter, area);
                break;
            case Kind::data_rate:
                draw_rates(painter, area, series.data_rates(from, now), QColor(0x80, 0x40, 0xA0));
                break;
            case Kind::brightness:
                draw_values(painter, area, bands[band], brightness_colour);
                break;
            case Kind::sharpness:
                draw_values(painter, area, bands[band], sharpness_colour);
                break;
            case Kind::device_values:
                // Chosen by the series' number and not by its place on screen, so a series keeps
                // its colour when other bands are shown or hidden.
                draw_values(painter, area, bands[band],
                            value_colours[bands[band].series % std::size(value_colours)]);
                break;
        }
    }
}

void TimelinePlot::draw_values(QPainter& painter, QRectF area, const TimelineBand& band,
                               const QColor& colour) {
    // Named, not bound, so that the lambda below may take them.
    const std::pair<double, double> range = value_range(band);
    const double low = range.first;
    const double high = range.second;
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, area.top() - 6, left_margin - 6, 14), Qt::AlignRight,
                     value_text(high));
    painter.drawText(QRectF(0, area.bottom() - 8, left_margin - 6, 14), Qt::AlignRight,
                     value_text(low));
    // Safe to divide, because value_range keeps `high` above `low`.
    const auto y_of = [&](double value) {
        return area.bottom() - (value - low) / (high - low) * area.height();
    };
    const auto x = [this](double time) { return x_of(time); };
    const double from = now - shown_span;
    if (band.kind == Kind::device_values) {
        const TelemetrySeries& values = values_of(band.series);
        // From the one before the span, so the line comes in from the left edge.
        std::size_t first = values.first_at(from);
        first -= first > 0 ? 1 : 0;
        draw_trace(
            painter, area, values.samples, first,
            [](const TelemetrySample& sample) { return sample.value; }, x, y_of, from, shown_span,
            colour);
    } else if (pictures != nullptr) {
        const auto& points = pictures->points();
        // As for device values, one point from before the span is taken along so that the line
        // starts at the left edge.
        std::size_t first = first_point_at(points, from);
        first -= first > 0 ? 1 : 0;
        const bool brightness = band.kind == Kind::brightness;
        draw_trace(
            painter, area, points, first,
            [brightness](const PicturePoint& point) {
                return brightness ? point.brightness : point.sharpness;
            },
            x, y_of, from, shown_span, colour);
    }
}

void TimelinePlot::draw_rates(QPainter& painter, QRectF area, const std::vector<RatePoint>& rates,
                              const QColor& colour) {
    double largest = 0;
    for (const RatePoint& rate : rates) {
        largest = std::max(largest, rate.value);
    }
    // Only the largest rate in view sets the scale; without rates, or with all of them 0, the top
    // is 1 and the line lies on the bottom.
    const double top = axis_top(largest);
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, area.top() - 6, left_margin - 6, 14), Qt::AlignRight,
                     group_thousands(std::uint64_t(top)));
    painter.drawText(QRectF(0, area.bottom() - 8, left_margin - 6, 14), Qt::AlignRight,
                     QStringLiteral("0"));
    QPolygonF line;
    line.reserve(qsizetype(rates.size()));
    for (const RatePoint& rate : rates) {
        // A rate whose time is before the span is moved to the left edge.
        line << QPointF(std::max(x_of(rate.time), area.left()),
                        area.bottom() - rate.value / top * area.height());
    }
    painter.setPen(QPen(colour, 1.5));
    painter.setClipRect(area);
    painter.drawPolyline(line);
    painter.setClipping(false);
}

void TimelinePlot::draw_sizes(QPainter& painter, QRectF area) {
    // The scale point_of and frame_at use too; they must agree, or the pointer would pick frames
    // beside their dots.
    const double top = size_top();
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, area.top() - 6, left_margin - 6, 14), Qt::AlignRight,
                     group_thousands(std::uint64_t(top)));
    painter.drawText(QRectF(0, area.bottom() - 8, left_margin - 6, 14), Qt::AlignRight,
                     QStringLiteral("0"));
    const auto& frames = series.frames();
    const std::size_t first = series.first_frame_at(now - shown_span);
    const auto y_of = [&](std::uint32_t size) {
        return area.bottom() - size / top * area.height();
    };
    const QColor sound(0x20, 0x50, 0xC0);
    const QColor broken(0xD0, 0x10, 0x10);
    const int columns = std::max(1, int(area.width()));
    painter.setClipRect(area.adjusted(-3, -3, 3, 3));
    if (frames.size() - first <= std::size_t(columns) * 2) {
        // Few enough to draw one by one: a dot for a sound frame, a cross for a broken one.
        for (std::size_t i = first; i < frames.size(); ++i) {
            const QPointF p(x_of(frames[i].time), y_of(frames[i].size));
            if (frames[i].broken) {
                painter.setPen(QPen(broken, 1.5));
                painter.drawLine(p + QPointF(-3, -3), p + QPointF(3, 3));
                painter.drawLine(p + QPointF(-3, 3), p + QPointF(3, -3));
            } else {
                painter.fillRect(QRectF(p - QPointF(1.5, 1.5), QSizeF(3, 3)), sound);
            }
        }
    } else {
        // More than the pixels hold: per column of pixels, a line from the smallest frame to the
        // largest, and a cross on each broken one's size range.
        struct Column {
            // UINT32_MAX in a `low` field means no frame of that sort in this column. Sound and
            // broken frames have separate ranges, so that a few broken ones are not lost among
            // many sound ones.
            std::uint32_t low = UINT32_MAX, high = 0, broken_low = UINT32_MAX, broken_high = 0;
        };
        // One spare column for a frame at the very end of the span, which the clamp below lets
        // through as index `columns`.
        std::vector<Column> spans(std::size_t(columns) + 1);
        const double from = now - shown_span;
        const double pixels_per_second = area.width() / shown_span;
        for (std::size_t i = first; i < frames.size(); ++i) {
            const auto c = std::size_t(
                std::clamp(int((frames[i].time - from) * pixels_per_second), 0, columns));
            Column& column = spans[c];
            if (frames[i].broken) {
                column.broken_low = std::min(column.broken_low, frames[i].size);
                column.broken_high = std::max(column.broken_high, frames[i].size);
            } else {
                column.low = std::min(column.low, frames[i].size);
                column.high = std::max(column.high, frames[i].size);
            }
        }
        std::vector<QLineF> sound_lines;
        std::vector<QLineF> broken_lines;
        for (std::size_t c = 0; c < spans.size(); ++c) {
            const double x = area.left() + double(c) + 0.5;
            if (spans[c].low != UINT32_MAX) {
                // The ends are moved 1 pixel apart each, so a column with one frame still shows a
                // line of 2 pixels.
                sound_lines.emplace_back(x, y_of(spans[c].low) + 1, x, y_of(spans[c].high) - 1);
            }
            if (spans[c].broken_low != UINT32_MAX) {
                // Widened by 3 pixels at each end, so a single broken frame makes a mark 6 pixels
                // high, as tall as the cross used for few frames.
                broken_lines.emplace_back(x, y_of(spans[c].broken_low) + 3, x,
                                          y_of(spans[c].broken_high) - 3);
            }
        }
        // Broken frames are drawn after the sound ones, to lie on top of them.
        painter.setPen(QPen(sound, 1));
        painter.drawLines(sound_lines.data(), int(sound_lines.size()));
        painter.setPen(QPen(broken, 2));
        painter.drawLines(broken_lines.data(), int(broken_lines.size()));
    }
    painter.setClipping(false);
}

// A dashed orange line across the frame sizes where frames were dropped, behind their points.
void TimelinePlot::draw_gaps(QPainter& painter, QRectF area) {
    painter.setPen(QPen(QColor(0xE0, 0x80, 0x00), 1.5, Qt::DashLine));
    for (const TimelineGap& gap : gaps) {
        // No clip is set here, so both ends of the span are checked; a mark outside would run into
        // the margin.
        if (gap.time >= now - shown_span && gap.time <= now) {
            const double x = x_of(gap.time);
            painter.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
        }
    }
}

// Sent on each move, with empty text where there is nothing to name, so the readout does not keep
// an old value.
void TimelinePlot::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT pointer_value(value_at(event->position()));
}

void TimelinePlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A frame's own point goes first. A press elsewhere among the sizes, or on a band of rates,
    // chooses nothing.
    if (const std::optional<TimelineFrame> frame = frame_at(event->position())) {
        Q_EMIT frame_clicked(frame->number);
        return;
    }
    // On a band of values, the frame nearest to that time.
    const std::optional<std::size_t> band = band_at(event->position());
    if (band && (bands[*band].kind == Kind::device_values ||
                 bands[*band].kind == Kind::brightness || bands[*band].kind == Kind::sharpness)) {
        // Takes the nearest of all frames kept, so on a brightness or sharpness band it may be one
        // that was not measured and differ from the one the readout names.
        if (const std::optional<TimelineFrame> frame =
                frame_nearest(time_of(event->position().x()))) {
            Q_EMIT frame_clicked(frame->number);
        }
    }
}

void TimelinePlot::leaveEvent(QEvent*) {
    Q_EMIT pointer_value({});
}

// Without a store and dialogs the panel has no export menu and lists no device series.
TimelinePanel::TimelinePanel(QWidget* parent) : TimelinePanel(nullptr, nullptr, 0, parent) {}

// The UTC time of the clock's 0, turned from microseconds to seconds. It is read once, so every
// export from this panel uses the same offset.
TimelinePanel::TimelinePanel(const TelemetryStore& telemetry, Dialogs& dialogs, const Clock& clock,
                             QWidget* parent)
    : TimelinePanel(&telemetry, &dialogs, double(clock.utc_us(0)) / 1e6, parent) {}

// Qt::Window makes this a window of its own even with a parent. The meter's callback uses widgets
// created further down, which is fine because it runs only after points were added.
TimelinePanel::TimelinePanel(const TelemetryStore* telemetry, Dialogs* dialogs,
                             double wall_minus_monotonic, QWidget* parent)
    : QWidget(parent, Qt::Window),
      meter(measured,
            [this] {
                show_pictures_summary();
                plot->update();
            }),
      telemetry(telemetry),
      dialogs(dialogs),
      wall_minus_monotonic(wall_minus_monotonic) {
    setWindowTitle(QStringLiteral("Timeline"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Range:"), this));
    range = new QComboBox(this);
    // Each entry carries its span in seconds as data, which is what set_view is given.
    range->addItem(QStringLiteral("Last minute"), 60.0);
    range->addItem(QStringLiteral("Last 10 minutes"), FrameTimeline::span_seconds);
    range->setAccessibleName(QStringLiteral("Range"));
    top->addWidget(range);
    top->addSpacing(20);
    readout = new QLabel(this);
    readout->setAccessibleName(QStringLiteral("Value under the pointer"));
    top->addWidget(readout, 1);
    column->addLayout(top);

    auto* middle = new QHBoxLayout;
    chooser = new QListWidget(this);
    chooser->setAccessibleName(QStringLiteral("Series shown"));
    chooser->setFixedWidth(170);
    add_choice(QStringLiteral("Frames/s"), {Kind::frame_rate}, true);
    add_choice(QStringLiteral("Frame size"), {Kind::frame_sizes}, true);
    add_choice(QStringLiteral("Data rate"), {Kind::data_rate}, true);
    add_choice(QStringLiteral("Brightness"), {Kind::brightness}, true);
    add_choice(QStringLiteral("Sharpness"), {Kind::sharpness}, true);
    // The fixed choices must all be added before this. From here on, the item at `fixed_choices +
    // i` stands for the store's series i, and list_device_series relies on that.
    fixed_choices = std::size_t(chooser->count());
    middle->addWidget(chooser);
    plot = new TimelinePlot(timeline, gap_marks, telemetry, &measured, this);
    // Many plots keep their height, and the window scrolls.
    auto* scroll = new QScrollArea(this);
    // The plot grows with the window but not below its minimum height; when that is more than the
    // window has, the area scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(plot);
    middle->addWidget(scroll, 1);
    column->addLayout(middle, 1);
    pictures_summary = new QLabel(this);
    pictures_summary->setAccessibleName(QStringLiteral("Brightness and sharpness"));
    column->addWidget(pictures_summary);
    show_pictures_summary();
    // Needs both the list and the plot. The list's signal is connected only later, so the first
    // bands have to be set by hand.
    show_chosen();
    export_progress = new JobProgressBar(this);
    column->addWidget(export_progress);
    resize(1000, 800);

    if (dialogs != nullptr) {
        auto* menus = new QMenuBar(this);
        QMenu* menu = menus->addMenu(QStringLiteral("Timeline"));
        export_csv_action = menu->addAction(QStringLiteral("Export CSV…"));
        column->setMenuBar(menus);
        connect(export_csv_action, &QAction::triggered, this,
                [this] { run_guarded("export_csv", [this] { export_csv(); }); });
        // Keeps a second export from being started while one runs; export_csv checks for it as
        // well.
        connect(export_progress, &JobProgressBar::busy_changed, export_csv_action,
                [this](bool busy) { export_csv_action->setEnabled(!busy); });
    }
    // Uses the time of the last advance, so only the span changes.
    connect(range, &QComboBox::currentIndexChanged, this,
            [this] { plot->set_view(range->currentData().toDouble(), now); });
    connect(chooser, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The item is already ticked when this runs, but the plot still has its former bands: 24
        // there means this would be the 25th.
        if (item->checkState() == Qt::Checked && plot->shown_bands().size() >= most_shown) {
            // Taking the tick off would otherwise send itemChanged again and call this handler
            // from within itself.
            const QSignalBlocker quiet(chooser);
            item->setCheckState(Qt::Unchecked);
            readout->setText(
                QStringLiteral("At most %1 plots are shown at a time").arg(most_shown));
            return;
        }
        show_chosen();
    });
    connect(plot, &TimelinePlot::pointer_value, readout, &QLabel::setText);
    connect(plot, &TimelinePlot::frame_clicked, this, &TimelinePanel::frame_chosen);
}

// Run when frames come as well as when points were added, as the two counts change at different
// times. The last frame's values are left out while there are no points.
void TimelinePanel::show_pictures_summary() {
    QString text = QStringLiteral(
                       "Brightness and sharpness (of the picture at 1/8): %1 of %2 "
                       "frames measured")
                       .arg(group_thousands(measured.frames_measured()),
                            group_thousands(measured.frames_came()));
    if (!measured.points().empty()) {
        const PicturePoint& last = measured.points().back();
        text += QStringLiteral("; frame #%1: brightness %2, sharpness %3")
                    .arg(group_thousands(last.number))
                    .arg(last.brightness, 0, 'f', 1)
                    .arg(last.sharpness, 0, 'f', 1);
    }
    pictures_summary->setText(text);
}

// Keeps the band's kind and series in the item's data, from which show_chosen builds it again. The
// list owns the item returned. No signal is sent, so the caller has to call show_chosen
// afterwards.
QListWidgetItem* TimelinePanel::add_choice(const QString& title, TimelineBand band, bool shown) {
    auto* item = new QListWidgetItem(title);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, int(band.kind));
    item->setData(Qt::UserRole + 1, qulonglong(band.series));
    const QSignalBlocker quiet(chooser);
    chooser->addItem(item);
    return item;
}

// Builds the bands in the order of the list, whatever the order in which they were ticked.
void TimelinePanel::show_chosen() {
    std::vector<TimelineBand> shown;
    for (int i = 0; i < chooser->count(); ++i) {
        const QListWidgetItem* item = chooser->item(i);
        if (item->checkState() == Qt::Checked) {
            shown.push_back({Kind(item->data(Qt::UserRole).toInt()),
                             std::size_t(item->data(Qt::UserRole + 1).toULongLong())});
        }
    }
    plot->set_bands(std::move(shown));
}

// Runs at every advance, so it ends early when nothing changed and keeps the ticks of items that
// still fit.
void TimelinePanel::list_device_series() {
    if (telemetry == nullptr) {
        return;
    }
    const std::vector<TelemetrySeries>& all = telemetry->series();
    // The items that still name the store's series stay; after a Clear, those past it go.
    std::size_t kept = 0;
    // Compared by place and name. With A, B, C listed and A, D in the store, only A is kept; B and
    // C are removed and D is added.
    while (kept < all.size() && fixed_choices + kept < std::size_t(chooser->count()) &&
           chooser->item(int(fixed_choices + kept))->text() == all[kept].name) {
        ++kept;
    }
    if (fixed_choices + kept == std::size_t(chooser->count()) && kept == all.size()) {
        return;
    }
    while (std::size_t(chooser->count()) > fixed_choices + kept) {
        // takeItem hands the item over, so it has to be deleted here. Removing from the end leaves
        // the kept places as they are.
        delete chooser->takeItem(chooser->count() - 1);
    }
    // The fixed choices count too: with all five ticked, the first five new device series are
    // shown and the sixth is only listed.
    std::size_t shown = 0;
    for (int i = 0; i < chooser->count(); ++i) {
        shown += chooser->item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    for (std::size_t i = kept; i < all.size(); ++i) {
        add_choice(all[i].name, {Kind::device_values, i}, shown < shown_at_once);
        shown += shown < shown_at_once ? 1 : 0;
    }
    // add_choice sends no signal, so the plot learns of the new bands here.
    show_chosen();
}

void TimelinePanel::add_frames(const std::vector<CountedFrame>& frames) {
    timeline.add_frames(frames);
    for (const CountedFrame& frame : frames) {
        // The mark takes the time of the frame that came after the loss: 3 dropped before frame 12
        // is marked where frame 12 arrived.
        if (frame.dropped_before > 0) {
            gap_marks.push_back({frame.last_byte_time, frame.number, frame.dropped_before});
        }
    }
    meter.add_frames(frames);
    show_pictures_summary();
}

void TimelinePanel::add_bytes_sample(double at, std::uint64_t total_bytes) {
    timeline.add_bytes_sample(at, total_bytes);
}

// Dropping old data and listing series go on while the window is hidden, so what is kept stays
// bounded; only the plot's view waits.
void TimelinePanel::advance(double at) {
    now = at;
    timeline.forget_before(now);
    // Marks are added as frames come, so the oldest is at the front and the loop can stop at the
    // first one young enough.
    while (!gap_marks.empty() && gap_marks.front().time < now - FrameTimeline::span_seconds) {
        gap_marks.pop_front();
    }
    measured.forget_before(now);
    list_device_series();
    if (isVisible()) {
        plot->set_view(range->currentData().toDouble(), now);
    }
}

void TimelinePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The plot was not given a new time while hidden, so it would show the view from when it was
    // last seen.
    plot->set_view(range->currentData().toDouble(), now);
}

void TimelinePanel::clear() {
    timeline.clear();
    gap_marks.clear();
    // Before `measured` is emptied, so that a batch still on its way cannot put points of old
    // frames into it.
    meter.clear();
    measured.clear();
    show_pictures_summary();
    // Takes away device series the store no longer has, without waiting for the next advance.
    list_device_series();
    plot->update();
}

void TimelinePanel::export_csv() {
    if (telemetry == nullptr || dialogs == nullptr || export_progress->busy()) {
        return;
    }
    // Checked before the file dialog, so the user is not asked for a name when there is nothing to
    // write.
    if (telemetry->sample_count() == 0) {
        dialogs->show_warning(QStringLiteral("Warning"),
                              QStringLiteral("The device has printed no values to export yet"));
        return;
    }
    const QString path = dialogs->ask_csv_path(export_folder);
    // An empty path means that no file was chosen; the folder remembered stays as it was.
    if (path.isEmpty()) {
        return;
    }
    export_folder = QFileInfo(path).absolutePath();
    // A copy, written while the store goes on taking values.
    auto copy = std::make_shared<const std::vector<TelemetrySeries>>(telemetry->series());
    export_progress->run(
        "export_csv", QStringLiteral("Writing CSV"), telemetry->sample_count(),
        [copy, path, offset = wall_minus_monotonic](JobProgress& job) {
            return write_telemetry_csv(*copy, path, offset, job);
        },
        [this, path](const TelemetryCsvExport& result) {
            // A cancelled export ends without a message; a failure is told first, whether or not
            // it was cancelled too.
            if (!result.failure.isEmpty()) {
                dialogs->show_error(QStringLiteral("Error"),
                                    QStringLiteral("CSV not written: %1").arg(result.failure));
            } else if (!result.cancelled) {
                dialogs->show_info(
                    QStringLiteral("Success"),
                    QStringLiteral("Wrote %1 value(s) to:\n%2").arg(result.written).arg(path));
            }
        });
}
