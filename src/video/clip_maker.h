#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "video/clip_writer.h"

// What a clip is made of its frames.
struct ClipSettings {
    ClipFormat format = ClipFormat::gif;
    int width = 640;     // of the pictures; the height keeps each frame's aspect
    double rate = 0;     // pictures per second on a fixed clock; 0: each frame at its arrival
    bool label = false;  // the frame's number and time drawn on it
};

// A frame's picture at `width` (its aspect kept), or a null image when it does not decode: the
// maker sees no bytes, so any kind of frame makes a clip. Called on the thread the clip is made on.
using ClipPicture = std::function<QImage(int width)>;

// Turns frames, handed over as they come, into a clip: each decoded at the clip's width and
// shown from its arrival on, or, at a fixed rate, at each tick of the clip's clock the newest
// frame that had arrived by then (a frame between two ticks is left out, and one that stays over
// several is shown at each). The pictures take the size of the first one that decodes; frames of
// another size are scaled to it. A frame that does not decode is left out and counted.
class ClipMaker {
public:
    ClipMaker(const QString& path, const ClipSettings& settings);

    // Frame `number`, whose picture `picture` makes, whose last byte arrived at `seconds` (any
    // origin; one earlier than the one before is taken at that one's time). False once writing
    // failed.
    bool add(ClipPicture picture, std::uint64_t number, double seconds);
    // Shows the last frame and closes the clip; false, and no file, on a failure or when no
    // frame decoded.
    bool finish();

    // Why the clip is not written, or empty.
    QString failure() const;
    std::uint64_t pictures() const { return writer ? writer->pictures() : 0; }
    std::uint64_t undecoded() const { return undecoded_count; }

private:
    struct Frame {
        ClipPicture picture;
        std::uint64_t number = 0;
        double seconds = 0;  // after the first frame
    };
    // Shows `frame` from `seconds` on.
    bool show(const Frame& frame, double seconds);
    const QImage* picture_of(const Frame& frame);

    QString path;
    ClipSettings settings;
    std::optional<ClipWriter> writer;
    std::optional<double> first_seconds;
    double last_seconds = 0;
    std::optional<Frame> pending;  // at a fixed rate: the newest frame, not shown at every tick yet
    std::uint64_t next_tick = 0;
    std::uint64_t picture_number = 0;                 // of `picture`
    QImage picture;                                   // the last one made, labelled
    std::optional<std::uint64_t> undecodable_number;  // of the last frame that did not decode
    std::uint64_t undecoded_count = 0;
    QString failure_text;
};
