#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "history/frame_timeline.h"

class PictureSeriesView;
class QComboBox;
class QLabel;
struct CountedFrame;

// Where the device's numbers skipped frames that never arrived: before frame `number`, whose
// last byte came at `time` (monotonic seconds).
struct TimelineGap {
    double time = 0;
    std::uint64_t number = 0;
    std::uint64_t dropped = 0;
};

// The three plots over a shared time axis: frames per second, one point per frame's size (the
// broken ones marked), and the data rate. Drawn into a picture kept until the series, the range,
// the time or the size change; the pointer only changes the readout.
class TimelinePlot final : public QWidget {
    Q_OBJECT
public:
    TimelinePlot(const FrameTimeline& series, const std::deque<TimelineGap>& gaps,
                 QWidget* parent = nullptr);

    // The time span shown, in seconds, ending at `now`.
    void set_view(double span, double now);
    double span() const { return shown_span; }

    // Where the point of `frame` is drawn; its frame must be in view.
    QPointF point_of(const TimelineFrame& frame) const;
    // The frame whose point is within a few pixels of `at`; nothing elsewhere.
    std::optional<TimelineFrame> frame_at(QPointF at) const;
    // The gap whose mark is within a few pixels of `at` across the frame sizes; nothing elsewhere.
    std::optional<TimelineGap> gap_at(QPointF at) const;
    // The readout for the pointer at `at`: the frame under it, a gap's mark, or the rate at that
    // time.
    QString value_at(QPointF at) const;

    // How many times the plots were drawn anew, for tests of what a paint redraws.
    int redraws() const { return drawn_count; }

Q_SIGNALS:
    void frame_clicked(std::uint64_t number);
    void pointer_value(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum Band { rate_band, size_band, data_band, bands };
    QRectF band_rect(int band) const;
    double x_of(double time) const;
    double time_of(double x) const;
    double size_top() const;
    void draw(QPainter& painter);
    void draw_sizes(QPainter& painter, QRectF area);
    void draw_gaps(QPainter& painter, QRectF area);
    void draw_rates(QPainter& painter, QRectF area, const std::vector<RatePoint>& rates,
                    const QColor& colour);

    const FrameTimeline& series;
    const std::deque<TimelineGap>& gaps;
    double shown_span = 60;
    double now = 0;
    QPixmap picture;
    std::uint64_t picture_generation = UINT64_MAX;
    double picture_now = -1;
    double picture_span = 0;
    int drawn_count = 0;
};

// The timeline window: the range chosen (last minute or last ten minutes), the plots and the
// value under the pointer. The tick hands it the frames and the byte count; it draws only while
// shown. A click on a frame's point emits that frame's number.
class TimelinePanel final : public QWidget {
    Q_OBJECT
public:
    explicit TimelinePanel(QWidget* parent = nullptr);

    // The tick's part: the frames counted since the last, and the byte count at `now`.
    void add_frames(const std::vector<CountedFrame>& frames);
    void add_bytes_sample(double now, std::uint64_t total_bytes);
    // Moves the time axis to `now` and drops what is older than ten minutes.
    void advance(double now);
    void clear();

    const FrameTimeline& series() const { return timeline; }
    // The gaps in the device's numbering of the last ten minutes, oldest first.
    const std::deque<TimelineGap>& gaps() const { return gap_marks; }

    QComboBox* range = nullptr;
    QLabel* readout = nullptr;
    TimelinePlot* plot = nullptr;
    PictureSeriesView* pictures = nullptr;  // brightness and sharpness, under the plot

Q_SIGNALS:
    // A click on a frame's point, with that frame's number (counted since start or Clear).
    void frame_chosen(std::uint64_t number);

protected:
    void showEvent(QShowEvent* event) override;

private:
    FrameTimeline timeline;
    std::deque<TimelineGap> gap_marks;
    double now = 0;
};
