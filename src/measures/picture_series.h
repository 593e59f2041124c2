#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// One frame's brightness (its mean luma, 0..255) and sharpness, at the time of its last byte.
struct PicturePoint {
    double time = 0;
    std::uint64_t number = 0;
    double brightness = 0;
    double sharpness = 0;
};

// The brightness and sharpness of the frames measured, over the last ten minutes, with the count
// of frames that came and of those measured since start or Clear: frames are skipped when they
// come faster than they are measured, or cannot be decoded.
class PictureSeries {
public:
    static constexpr double span_seconds = 600;
    static constexpr std::size_t max_points = 36000;  // ten minutes at 60 frames per second

    // Frames that came, measured or not.
    void count_frames(std::uint64_t frames) { came += frames; }
    // A frame measured; the oldest point goes beyond max_points.
    void add(const PicturePoint& point);
    void forget_before(double now);
    void clear();

    const std::deque<PicturePoint>& points() const { return kept; }
    std::uint64_t frames_came() const { return came; }
    std::uint64_t frames_measured() const { return measured; }
    // Changes whenever the points do, for a view that keeps a picture of them.
    std::uint64_t generation() const { return changes; }

private:
    std::deque<PicturePoint> kept;
    std::uint64_t came = 0;
    std::uint64_t measured = 0;
    std::uint64_t changes = 0;
};
