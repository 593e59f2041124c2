#pragma once

#include <QString>
#include <cstdint>

// What a line of the console holds.
enum class ConsoleLineKind {
    text,    // the device's text between frames, without its line end
    frame,   // one frame, named: "frame #31: JPEG 640x480, 20,694 bytes"
    binary,  // a run of bytes that are no text, in hex: "17 bytes: 00 01 …"
    sent,    // a line sent to the device
};

// One line of the console.
struct ConsoleLine {
    // Counts every line made since the console was made, from 1; never goes back, not even at a
    // Clear, so that a reader can ask for the lines after the last one it took.
    std::uint64_t number = 0;
    // Arrival of its first byte (of a sent line: when it was sent), microseconds since the Unix
    // epoch, UTC; during playback the recorded time.
    std::int64_t time_us = 0;
    ConsoleLineKind kind = ConsoleLineKind::text;
    QString text;
    // Of a frame line: the frame's number since start or Clear, as the History counts it; 0 for
    // a frame given up, which is not counted.
    std::uint64_t frame_number = 0;

    bool operator==(const ConsoleLine&) const = default;
};
