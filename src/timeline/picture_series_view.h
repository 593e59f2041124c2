#pragma once

#include <QWidget>
#include <vector>

#include "measures/picture_series.h"
#include "timeline/picture_meter.h"

class QLabel;
class TimelinePlot;
struct CountedFrame;

// The timeline's brightness (mean luma) and sharpness of each frame measured, in two bands over
// the time axis of `axis` (the plots above, a sibling), with how many of the frames that came were
// measured.
// The frames are measured whether it is shown or not, as the other series are kept.
class PictureSeriesView final : public QWidget {
    Q_OBJECT
public:
    PictureSeriesView(const TimelinePlot& axis, QWidget* parent);

    void add_frames(const std::vector<CountedFrame>& frames);
    // The span shown, ending at `now`; drops what is older than ten minutes.
    void set_view(double span, double now);
    void clear();

    bool measuring() const { return meter.busy(); }

    QLabel* summary = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show_summary();
    // Where `time` is on the plots' axis, in this widget's coordinates.
    double x_of(double time) const;

    const TimelinePlot& axis;
    PictureSeries measured;
    PictureMeter meter;
    double shown_span = 60;
    double now = 0;
};
