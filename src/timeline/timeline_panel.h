#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "history/frame_timeline.h"
#include "measures/picture_series.h"
#include "telemetry/telemetry_store.h"
#include "timeline/picture_meter.h"

class Clock;
class Dialogs;
class JobProgressBar;
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
struct CountedFrame;

// Where the device's numbers skipped frames that never arrived: before frame `number`, whose
// last byte came at `time` (monotonic seconds).
struct TimelineGap {
    double time = 0;
    std::uint64_t number = 0;
    std::uint64_t dropped = 0;
};

// One plot of the timeline, as the panel's chooser offers it: what it shows. Another series over
// time goes in as a kind of its own beside these.
struct TimelineBand {
    enum class Kind { frame_rate, frame_sizes, data_rate, brightness, sharpness, device_values };
    Kind kind = Kind::frame_rate;
    std::size_t series = 0;  // for device_values, the index in the telemetry store's series
    bool operator==(const TimelineBand&) const = default;
};

// The plots over a shared time axis, one band each, top to bottom: frames per second, one point
// per frame's size (the broken ones marked), the data rate, the brightness and sharpness of the
// frames measured, and the device's values as the panel's chooser has them. Drawn into a picture
// kept until the series, the bands, the range, the time or the size change; the pointer only
// changes the readout.
class TimelinePlot final : public QWidget {
    Q_OBJECT
public:
    // The device's values come from `telemetry`, the brightness and sharpness from `pictures`,
    // when given.
    TimelinePlot(const FrameTimeline& series, const std::deque<TimelineGap>& gaps,
                 const TelemetryStore* telemetry = nullptr, const PictureSeries* pictures = nullptr,
                 QWidget* parent = nullptr);

    // The time span shown, in seconds, ending at `now`.
    void set_view(double span, double now);
    double span() const { return shown_span; }
    // The plots shown, top to bottom; the three of the frames and bytes at first.
    void set_bands(std::vector<TimelineBand> shown);
    const std::vector<TimelineBand>& shown_bands() const { return bands; }

    // Where the point of `frame` is drawn; its frame must be in view, its band shown.
    QPointF point_of(const TimelineFrame& frame) const;
    // Where `sample` of the device's series at `series` is drawn; its band must be shown.
    QPointF value_point(std::size_t series, const TelemetrySample& sample) const;
    // The frame whose point is within a few pixels of `at`; nothing elsewhere.
    std::optional<TimelineFrame> frame_at(QPointF at) const;
    // The gap whose mark is within a few pixels of `at` across the frame sizes; nothing elsewhere.
    std::optional<TimelineGap> gap_at(QPointF at) const;
    // The readout for the pointer at `at`: the frame under it, a gap's mark, the rate at that
    // time, or the device's value or the frame's brightness or sharpness nearest to it.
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
    QRectF band_rect(std::size_t band) const;
    std::optional<std::size_t> band_of(TimelineBand::Kind kind, std::size_t series = 0) const;
    // The band whose plot area holds `at`.
    std::optional<std::size_t> band_at(QPointF at) const;
    QString band_title(const TimelineBand& band) const;
    const TelemetrySeries& values_of(std::size_t series) const;
    // The brightness or sharpness of the frame measured nearest to `time`, in view.
    QString picture_value_at(TimelineBand::Kind kind, double time) const;
    double x_of(double time) const;
    double time_of(double x) const;
    double size_top() const;
    // The frame whose last byte came nearest to `time`.
    std::optional<TimelineFrame> frame_nearest(double time) const;
    // The lowest and highest value of the axis for a band of values, over the span shown.
    std::pair<double, double> value_range(const TimelineBand& band) const;
    void draw(QPainter& painter);
    void draw_sizes(QPainter& painter, QRectF area);
    void draw_gaps(QPainter& painter, QRectF area);
    void draw_rates(QPainter& painter, QRectF area, const std::vector<RatePoint>& rates,
                    const QColor& colour);
    // A band of values over time (the device's, the brightness or the sharpness), with its axis.
    void draw_values(QPainter& painter, QRectF area, const TimelineBand& band,
                     const QColor& colour);

    const FrameTimeline& series;
    const std::deque<TimelineGap>& gaps;
    const TelemetryStore* telemetry;
    const PictureSeries* pictures;
    std::vector<TimelineBand> bands;
    double shown_span = 60;
    double now = 0;
    QPixmap picture;
    std::uint64_t picture_generation = UINT64_MAX;
    std::uint64_t picture_values_generation = UINT64_MAX;
    std::uint64_t picture_pictures_generation = UINT64_MAX;
    double picture_now = -1;
    double picture_span = 0;
    std::vector<TimelineBand> picture_bands;
    int drawn_count = 0;
};

// The timeline window: the range chosen (last minute or last ten minutes), the series chosen
// ("Series shown": the frames', the bytes', the pictures' brightness and sharpness and the
// device's), the plots, the value under the pointer and how many frames were measured. The
// frames are measured whether their bands are shown or not, as the other series are kept. The tick
// hands it the frames and the byte count; it draws only while shown. A click on a frame's point, or
// on a band of values at a time, emits that frame's number, or the number of the frame nearest to
// that time. With the device's values, Timeline > Export CSV writes them.
class TimelinePanel final : public QWidget {
    Q_OBJECT
public:
    // Frames and bytes alone.
    explicit TimelinePanel(QWidget* parent = nullptr);
    // With the device's values of `telemetry` to choose among and to export, asking where
    // through `dialogs`; their times are on `clock`'s monotonic seconds.
    TimelinePanel(const TelemetryStore& telemetry, Dialogs& dialogs, const Clock& clock,
                  QWidget* parent = nullptr);

    // The tick's part: the frames counted since the last, and the byte count at `now`.
    void add_frames(const std::vector<CountedFrame>& frames);
    void add_bytes_sample(double now, std::uint64_t total_bytes);
    // Moves the time axis to `now`, drops what is older than ten minutes and lists the device's
    // series that came.
    void advance(double now);
    void clear();
    // Asks where, then writes the device's values as CSV on a background thread, its progress
    // and Cancel under the plots.
    void export_csv();

    const FrameTimeline& series() const { return timeline; }
    // The gaps in the device's numbering of the last ten minutes, oldest first.
    const std::deque<TimelineGap>& gaps() const { return gap_marks; }
    bool measuring_pictures() const { return meter.busy(); }

    QComboBox* range = nullptr;
    QLabel* readout = nullptr;
    QListWidget* chooser = nullptr;
    TimelinePlot* plot = nullptr;
    QLabel* pictures_summary = nullptr;    // how many frames were measured, the last one's values
    QAction* export_csv_action = nullptr;  // with the device's values only
    JobProgressBar* export_progress = nullptr;

Q_SIGNALS:
    // A click on a frame's point, with that frame's number (counted since start or Clear).
    void frame_chosen(std::uint64_t number);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TimelinePanel(const TelemetryStore* telemetry, Dialogs* dialogs, double wall_minus_monotonic,
                  QWidget* parent);
    // The chooser's items for the device's series follow the store's: new names are added
    // (shown while fewer than a few plots are), and a Clear's are taken away.
    void list_device_series();
    // The bands the chooser's ticked items name, in its order.
    void show_chosen();
    QListWidgetItem* add_choice(const QString& title, TimelineBand band, bool shown);
    void show_pictures_summary();

    FrameTimeline timeline;
    std::deque<TimelineGap> gap_marks;
    PictureSeries measured;
    PictureMeter meter;
    const TelemetryStore* telemetry;
    Dialogs* dialogs;
    double wall_minus_monotonic;  // seconds to add to a value's time for the wall clock's
    QString export_folder;        // where the last export went
    double now = 0;
    std::size_t fixed_choices = 0;  // the chooser's items before the device's series
};
