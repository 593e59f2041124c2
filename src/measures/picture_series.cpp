/*
 * Keeps the newest points in a deque, added at the back and dropped from the front, so
 * forget_before() relies on times that ascend.
 */
#include "measures/picture_series.h"

void PictureSeries::add(const PicturePoint& point) {
    kept.push_back(point);
    ++measured;
    ++changes;
    if (kept.size() > max_points) {
        kept.pop_front();
    }
}

void PictureSeries::forget_before(double now) {
    while (!kept.empty() && kept.front().time < now - span_seconds) {
        kept.pop_front();
        ++changes;
    }
}

void PictureSeries::clear() {
    kept.clear();
    came = 0;
    measured = 0;
    ++changes;
}
