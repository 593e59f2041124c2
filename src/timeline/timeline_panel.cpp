#include "timeline/timeline_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "capture/capture_state.h"
#include "common/number_format.h"
#include "timeline/picture_series_view.h"

namespace {

constexpr double left_margin = 76;
constexpr double right_margin = 12;
constexpr double top_margin = 18;     // room for the first band's title
constexpr double band_gap = 22;       // the next band's title
constexpr double bottom_margin = 20;  // the time axis' labels
// How near the pointer must be to a frame's point to name or pick it.
constexpr double pick_distance = 6;

const char* const band_titles[] = {"Frames/s", "Frame size (bytes)", "Data rate (B/s)"};

// A round number at or above `value`, for the top of an axis: 1, 2 or 5 times a power of ten.
double axis_top(double value) {
    if (value <= 0) {
        return 1;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (value <= step * power) {
            return step * power;
        }
    }
    return 10 * power;
}

QString seconds_ago(double seconds) {
    return seconds < 0.05 ? QStringLiteral("now") : QStringLiteral("-%1 s").arg(seconds, 0, 'f', 1);
}

}  // namespace

TimelinePlot::TimelinePlot(const FrameTimeline& series, const std::deque<TimelineGap>& gaps,
                           QWidget* parent)
    : QWidget(parent), series(series), gaps(gaps) {
    setMouseTracking(true);
    setMinimumSize(400, 300);
    setAccessibleName(QStringLiteral("Timeline plots"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelinePlot::set_view(double span, double new_now) {
    shown_span = span;
    now = new_now;
    update();
}

QRectF TimelinePlot::band_rect(int band) const {
    const double height =
        (this->height() - top_margin - bottom_margin - 2 * band_gap) / double(int(bands));
    return {left_margin, top_margin + band * (height + band_gap),
            std::max(1.0, width() - left_margin - right_margin), std::max(1.0, height)};
}

double TimelinePlot::x_of(double time) const {
    const QRectF area = band_rect(rate_band);
    return area.right() - (now - time) / shown_span * area.width();
}

double TimelinePlot::time_of(double x) const {
    const QRectF area = band_rect(rate_band);
    return now - (area.right() - x) / area.width() * shown_span;
}

double TimelinePlot::size_top() const {
    std::uint32_t largest = 0;
    const auto& frames = series.frames();
    for (std::size_t i = series.first_frame_at(now - shown_span); i < frames.size(); ++i) {
        largest = std::max(largest, frames[i].size);
    }
    return axis_top(largest);
}

QPointF TimelinePlot::point_of(const TimelineFrame& frame) const {
    const QRectF area = band_rect(size_band);
    return {x_of(frame.time), area.bottom() - frame.size / size_top() * area.height()};
}

std::optional<TimelineFrame> TimelinePlot::frame_at(QPointF at) const {
    if (!band_rect(size_band)
             .adjusted(-pick_distance, -pick_distance, pick_distance, pick_distance)
             .contains(at)) {
        return std::nullopt;
    }
    const double slack = pick_distance / band_rect(size_band).width() * shown_span;
    const auto& frames = series.frames();
    const double top = size_top();
    const QRectF area = band_rect(size_band);
    std::optional<TimelineFrame> nearest;
    double best = pick_distance * pick_distance;
    for (std::size_t i = series.first_frame_at(time_of(at.x()) - slack);
         i < frames.size() && frames[i].time <= time_of(at.x()) + slack; ++i) {
        const QPointF point(x_of(frames[i].time),
                            area.bottom() - frames[i].size / top * area.height());
        const QPointF d = point - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = frames[i];
        }
    }
    return nearest;
}

std::optional<TimelineGap> TimelinePlot::gap_at(QPointF at) const {
    const QRectF area = band_rect(size_band);
    if (at.y() < area.top() || at.y() > area.bottom()) {
        return std::nullopt;
    }
    std::optional<TimelineGap> nearest;
    double best = pick_distance;
    for (const TimelineGap& gap : gaps) {
        const double distance = std::abs(x_of(gap.time) - at.x());
        if (gap.time >= now - shown_span && distance <= best) {
            best = distance;
            nearest = gap;
        }
    }
    return nearest;
}

QString TimelinePlot::value_at(QPointF at) const {
    const double time = time_of(at.x());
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
    const double window = shown_span / 100 + 1;
    if (band_rect(rate_band).contains(at)) {
        const auto value = nearest_rate(series.frame_rates(time - window, time + window));
        return QStringLiteral("Frames/s: %1, %2")
            .arg(QString::number(value.value_or(0), 'f', 0), seconds_ago(now - time));
    }
    if (band_rect(data_band).contains(at)) {
        const auto value = nearest_rate(series.data_rates(time - window, time + window));
        return QStringLiteral("Data rate: %1 B/s, %2")
            .arg(group_thousands(std::uint64_t(std::llround(value.value_or(0)))),
                 seconds_ago(now - time));
    }
    return {};
}

void TimelinePlot::paintEvent(QPaintEvent* event) {
    // Drawn anew only when what it shows changed; otherwise the picture kept is copied.
    const qreal ratio = devicePixelRatioF();
    if (picture.size() != size() * ratio || picture_generation != series.generation() ||
        picture_now != now || picture_span != shown_span) {
        if (picture.size() != size() * ratio) {
            picture = QPixmap(size() * ratio);
            picture.setDevicePixelRatio(ratio);
        }
        QPainter painter(&picture);
        draw(painter);
        picture_generation = series.generation();
        picture_now = now;
        picture_span = shown_span;
        ++drawn_count;
    }
    QPainter painter(this);
    painter.drawPixmap(
        event->rect(), picture,
        QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void TimelinePlot::draw(QPainter& painter) {
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    const QFontMetrics metrics = painter.fontMetrics();
    for (int band = 0; band < bands; ++band) {
        const QRectF area = band_rect(band);
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawRect(area);
        painter.setPen(palette().text().color());
        painter.drawText(QPointF(area.left(), area.top() - 5),
                         QString::fromLatin1(band_titles[band]));
    }
    // The time axis: a tick every tenth of the span.
    const QRectF last = band_rect(data_band);
    for (int i = 0; i <= 10; ++i) {
        const double ago = shown_span * i / 10;
        const double x = x_of(now - ago);
        painter.setPen(QColor(0xE4, 0xE4, 0xE4));
        for (int band = 0; band < bands; ++band) {
            const QRectF area = band_rect(band);
            painter.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
        }
        if (i % 2 == 0) {
            painter.setPen(palette().text().color());
            const QString label = i == 0              ? QStringLiteral("now")
                                  : shown_span >= 120 ? QStringLiteral("-%1 min").arg(ago / 60)
                                                      : QStringLiteral("-%1 s").arg(ago);
            const double w = metrics.horizontalAdvance(label);
            painter.drawText(QPointF(std::clamp(x - w / 2, 0.0, width() - w), last.bottom() + 15),
                             label);
        }
    }
    const double from = now - shown_span;
    draw_rates(painter, band_rect(rate_band), series.frame_rates(from, now),
               QColor(0x20, 0x80, 0x20));
    draw_gaps(painter, band_rect(size_band));
    draw_sizes(painter, band_rect(size_band));
    draw_rates(painter, band_rect(data_band), series.data_rates(from, now),
               QColor(0x80, 0x40, 0xA0));
}

void TimelinePlot::draw_rates(QPainter& painter, QRectF area, const std::vector<RatePoint>& rates,
                              const QColor& colour) {
    double largest = 0;
    for (const RatePoint& rate : rates) {
        largest = std::max(largest, rate.value);
    }
    const double top = axis_top(largest);
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, area.top() - 6, left_margin - 6, 14), Qt::AlignRight,
                     group_thousands(std::uint64_t(top)));
    painter.drawText(QRectF(0, area.bottom() - 8, left_margin - 6, 14), Qt::AlignRight,
                     QStringLiteral("0"));
    QPolygonF line;
    line.reserve(qsizetype(rates.size()));
    for (const RatePoint& rate : rates) {
        line << QPointF(std::max(x_of(rate.time), area.left()),
                        area.bottom() - rate.value / top * area.height());
    }
    painter.setPen(QPen(colour, 1.5));
    painter.setClipRect(area);
    painter.drawPolyline(line);
    painter.setClipping(false);
}

void TimelinePlot::draw_sizes(QPainter& painter, QRectF area) {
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
            std::uint32_t low = UINT32_MAX, high = 0, broken_low = UINT32_MAX, broken_high = 0;
        };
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
                sound_lines.emplace_back(x, y_of(spans[c].low) + 1, x, y_of(spans[c].high) - 1);
            }
            if (spans[c].broken_low != UINT32_MAX) {
                broken_lines.emplace_back(x, y_of(spans[c].broken_low) + 3, x,
                                          y_of(spans[c].broken_high) - 3);
            }
        }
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
        if (gap.time >= now - shown_span && gap.time <= now) {
            const double x = x_of(gap.time);
            painter.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
        }
    }
}

void TimelinePlot::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT pointer_value(value_at(event->position()));
}

void TimelinePlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const std::optional<TimelineFrame> frame = frame_at(event->position())) {
        Q_EMIT frame_clicked(frame->number);
    }
}

void TimelinePlot::leaveEvent(QEvent*) {
    Q_EMIT pointer_value({});
}

TimelinePanel::TimelinePanel(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Timeline"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Range:"), this));
    range = new QComboBox(this);
    range->addItem(QStringLiteral("Last minute"), 60.0);
    range->addItem(QStringLiteral("Last 10 minutes"), FrameTimeline::span_seconds);
    range->setAccessibleName(QStringLiteral("Range"));
    top->addWidget(range);
    top->addSpacing(20);
    readout = new QLabel(this);
    readout->setAccessibleName(QStringLiteral("Value under the pointer"));
    top->addWidget(readout, 1);
    column->addLayout(top);
    plot = new TimelinePlot(timeline, gap_marks, this);
    column->addWidget(plot, 1);
    pictures = new PictureSeriesView(*plot, this);
    column->addWidget(pictures);
    resize(1000, 800);

    connect(range, &QComboBox::currentIndexChanged, this, [this] {
        plot->set_view(range->currentData().toDouble(), now);
        pictures->set_view(range->currentData().toDouble(), now);
    });
    connect(plot, &TimelinePlot::pointer_value, readout, &QLabel::setText);
    connect(plot, &TimelinePlot::frame_clicked, this, &TimelinePanel::frame_chosen);
}

void TimelinePanel::add_frames(const std::vector<CountedFrame>& frames) {
    timeline.add_frames(frames);
    for (const CountedFrame& frame : frames) {
        if (frame.dropped_before > 0) {
            gap_marks.push_back({frame.last_byte_time, frame.number, frame.dropped_before});
        }
    }
    pictures->add_frames(frames);
}

void TimelinePanel::add_bytes_sample(double at, std::uint64_t total_bytes) {
    timeline.add_bytes_sample(at, total_bytes);
}

void TimelinePanel::advance(double at) {
    now = at;
    timeline.forget_before(now);
    while (!gap_marks.empty() && gap_marks.front().time < now - FrameTimeline::span_seconds) {
        gap_marks.pop_front();
    }
    pictures->set_view(range->currentData().toDouble(), now);
    if (isVisible()) {
        plot->set_view(range->currentData().toDouble(), now);
    }
}

void TimelinePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    plot->set_view(range->currentData().toDouble(), now);
}

void TimelinePanel::clear() {
    timeline.clear();
    gap_marks.clear();
    pictures->clear();
    plot->update();
}
