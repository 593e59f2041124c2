#pragma once

#include <cstdint>
#include <vector>

// When the bytes of a recording came: known points (from frames.csv), straight lines between
// them, and after the last one the steady pace of a serial line at a baud rate, ten bits a byte
// (8N1), since nothing else is known there. A recording without times is all pace.
class PlaybackTimeline {
public:
    // By `us` microseconds after the recording began, the first `bytes` bytes had all come.
    struct Point {
        std::uint64_t bytes = 0;
        std::int64_t us = 0;
    };

    // `points` rise strictly in bytes and never fall in time, all after the start (0 bytes at
    // 0 us), which is added; `baud_rate` > 0 paces the bytes after the last point.
    PlaybackTimeline(std::vector<Point> points, std::int64_t baud_rate);

    // How many bytes had come by `us`.
    std::uint64_t bytes_at(std::int64_t us) const;
    // When the first `bytes` bytes had all come: the earliest time at which bytes_at() reaches it.
    // Both stay at the largest value a result past 64 bits would wrap from, and by the largest
    // time every byte has come.
    std::int64_t time_at(std::uint64_t bytes) const;

private:
    std::vector<Point> points;
    std::int64_t baud_rate;
};
