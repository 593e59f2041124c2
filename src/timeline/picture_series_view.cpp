/*
 * Draws the brightness and sharpness of measured frames as two bands under a line of text, placed
 * on another plot's time axis. Frames go to the meter, which adds points to `measured` and then
 * runs the callback given in the constructor; that refreshes the text and asks for a repaint.
 * set_view supplies the span and its end, and paintEvent takes its points and its left and right
 * edges from them.
 */
#include "timeline/picture_series_view.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "common/number_format.h"
#include "timeline/timeline_panel.h"

namespace {

constexpr int band_height = 70;

}  // namespace

// The callback uses `summary`, which the body creates; it runs only once points were added, so
// never before the constructor is done.
PictureSeriesView::PictureSeriesView(const TimelinePlot& axis, QWidget* parent)
    : QWidget(parent), axis(axis), meter(measured, [this] {
          show_summary();
          update();
      }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    summary = new QLabel(this);
    summary->setAccessibleName(QStringLiteral("Brightness and sharpness"));
    column->addWidget(summary);
    // Empty room that paintEvent draws in: 2 * 70 + 10 = 150 pixels, of which the bands reach down
    // to 140 below the label.
    column->addSpacing(2 * band_height + 10);
    setAccessibleName(QStringLiteral("Brightness and sharpness over time"));
    show_summary();
}

void PictureSeriesView::add_frames(const std::vector<CountedFrame>& frames) {
    meter.add_frames(frames);
    show_summary();
}

void PictureSeriesView::set_view(double span, double at) {
    shown_span = span;
    now = at;
    measured.forget_before(now);
    update();
}

void PictureSeriesView::clear() {
    // The meter goes first, so that no result of the old frames lands in the emptied series.
    meter.clear();
    measured.clear();
    show_summary();
    update();
}

void PictureSeriesView::show_summary() {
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
    summary->setText(text);
}

// The two widgets are siblings, so the point goes through the window they share. Only x is used;
// the frame's size of 0 does not matter.
double PictureSeriesView::x_of(double time) const {
    const QPointF on_axis(axis.point_of(TimelineFrame{time, 0, 0, false}).x(), 0);
    return mapFrom(window(), axis.mapTo(window(), on_axis)).x();
}

void PictureSeriesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int top = summary->geometry().bottom() + 6;
    const double left = x_of(now - shown_span);
    const double right = x_of(now);
    const QRectF bands[2] = {QRectF(left, top, right - left, band_height - 6),
                             QRectF(left, top + band_height, right - left, band_height - 6)};
    const QString names[2] = {QStringLiteral("Brightness"), QStringLiteral("Sharpness")};
    const QColor colours[2] = {QColor(200, 140, 20), QColor(40, 120, 200)};
    const auto& points = measured.points();
    const double from = now - shown_span;
    const auto first =
        std::lower_bound(points.begin(), points.end(), from,
                         [](const PicturePoint& point, double time) { return point.time < time; });
    // Starts at 1, not 0, because the values are divided by it below.
    double sharpest = 1;
    for (auto it = first; it != points.end(); ++it) {
        sharpest = std::max(sharpest, it->sharpness);
    }
    // Brightness has a fixed scale, while sharpness fills its band: with a sharpest of 60, a value
    // of 30 lies at half height.
    const double tops[2] = {255, sharpest};
    for (int band = 0; band < 2; ++band) {
        const QRectF area = bands[band];
        painter.setPen(palette().mid().color());
        painter.drawRect(area);
        painter.setPen(palette().text().color());
        painter.drawText(QRectF(0, area.top(), std::max(0.0, left - 6), area.height()),
                         Qt::AlignRight | Qt::AlignVCenter, names[band]);
        QPolygonF line;
        for (auto it = first; it != points.end(); ++it) {
            const double value = band == 0 ? it->brightness : it->sharpness;
            line << QPointF(x_of(it->time), area.bottom() - value / tops[band] * area.height());
        }
        painter.setPen(QPen(colours[band], 1.5));
        painter.drawPolyline(line);
        // A lone point draws no line.
        painter.setPen(QPen(colours[band], 3));
        painter.drawPoints(line);
    }
}
