#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <random>
#include <vector>

#include "camsim/camsim_options.h"

// Each side that a frame of the bombs mode declares: 3.6 gigapixels from a few kilobytes.
inline constexpr int bomb_side = 60000;

// What the device prints as it starts.
QByteArray boot_text(const CamsimOptions& options);

// The line the device prints before each frame, `size` being the frame's bytes as sent.
QByteArray frame_line(std::uint64_t number, qsizetype size);

struct FrameFaults {
    bool corrupt = false;
    bool truncate = false;
    bool thumbnail = false;
};

struct Frame {
    QByteArray bytes;  // exactly as sent
    FrameFaults faults;
};

// Renders and encodes frames and gives each the faults that the options' percentages pick.
// Which frames get a fault depends on the seed alone, not on the frames' content, so a seed
// repeats its choices. In the bombs mode every frame declares bomb_side x bomb_side pixels.
class FrameMaker {
public:
    explicit FrameMaker(const CamsimOptions& options);

    Frame make(std::uint64_t number, const QString& clock_text);

private:
    bool chosen(int percent);

    QSize size;
    bool bombs;
    int quality;
    int corrupt_percent;
    int truncate_percent;
    int thumbnail_percent;
    std::mt19937_64 choices;
    std::mt19937_64 places;
};

// Frames made once and sent in turn, so that encoding does not hold the byte rate back. They
// are what `maker` makes for the numbers 1 to `count`, faults included; frame `number` of the
// stream is the pool's frame (number - 1) mod count.
class FramePool {
public:
    FramePool(FrameMaker& maker, int count, const QString& clock_text);

    const Frame& frame(std::uint64_t number) const;

private:
    std::vector<Frame> frames;
};
