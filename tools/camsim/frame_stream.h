#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "camsim/camsim_options.h"
#include "frames/frame_finder.h"

// Each side that a frame of the bombs mode declares: 3.6 gigapixels from a few kilobytes.
inline constexpr int bomb_side = 60000;

// What the device prints as it starts.
QByteArray boot_text(const CamsimOptions& options);

// The line the device prints before each frame, `size` being the frame's bytes as sent.
QByteArray frame_line(std::uint64_t number, qsizetype size);

// The number of the `sent`th frame sent (from 1), when every `drop_every`th number is left out
// (0 for none).
std::uint64_t sent_frame_number(std::uint64_t sent, std::int64_t drop_every);

struct FrameFaults {
    bool corrupt = false;
    bool truncate = false;
    bool thumbnail = false;
};

struct Frame {
    QByteArray bytes;  // exactly as sent
    FrameFaults faults;
};

// Renders and encodes frames (JPEG, or the pixels of a raw format with what the framing puts
// before them) and gives each JPEG the faults that the options' percentages pick.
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

    Framing framing;
    FrameFormat pixel_format;
    QSize size;
    bool bombs;
    int quality;
    int corrupt_percent;
    int truncate_percent;
    int thumbnail_percent;
    std::mt19937_64 choices;
    std::mt19937_64 places;
};

// The frames a reader finds in the stream that are broken, found by the readers' frame finder in
// what the camera sent.
class BrokenImageCount {
public:
    explicit BrokenImageCount(const Framing& framing);
    ~BrokenImageCount();
    // After `bytes` went out, in the order sent.
    void after_sent(std::span<const std::uint8_t> bytes);

    std::uint64_t count() const { return broken; }

private:
    std::unique_ptr<FrameFinder> finder;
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
