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
    // Where the first end marker (FF D9) in `bytes` starts: the thumbnail's, else the frame's
    // own; -1 when there is none.
    qsizetype first_end_marker = -1;
};

// Renders and encodes frames and gives each the faults that the options' percentages pick.
// Which frames get a fault depends on the seed alone, not on the frames' content, so a seed
// repeats its choices. In the bombs mode every frame declares bomb_side x bomb_side pixels.
class FrameMaker {
public:
    explicit FrameMaker(const CamsimOptions& options);

    Frame make(std::uint64_t number, const QString& clock_text);
    // For the frames made from now on.
    void set_quality(int value) { quality = value; }
    void set_size(QSize value) { size = value; }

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

// The images a reader finds in the stream (FF D8 through the first FF D9 after it) that are
// structurally broken, counted from what the camera knows of its frames: a frame sent without
// its end marker is joined with what follows up to the next one, and a frame whose first end
// marker is its thumbnail's is cut there. Corruption leaves the markers alone, so it breaks none.
class BrokenImageCount {
public:
    // After the first `sent` bytes of `frame` went out, all of them or those before the stream
    // was cut off.
    void after_frame(const Frame& frame, qsizetype sent);

    std::uint64_t count() const { return broken; }

private:
    // What the reader makes of the bytes since the last end marker: nothing; an image that has
    // begun (FF D8 FF); or FF D8 without FF after it, which the reader passes over up to the
    // next end marker.
    enum class Pending { nothing, image, not_an_image };

    Pending pending = Pending::nothing;
    std::uint64_t broken = 0;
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
