#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>

class FrameHistory;

// What an export of frames wrote.
struct RangeExport {
    std::uint64_t written = 0;  // frame files
    QString failure;            // why it stopped, or empty
};

// Writes frames `first` through `last` (indexes of `history`) to `folder` in the recording
// layout: each frame as its own numbered file, stream.bin holding the frames one after the
// other (the bytes between them were not kept), and frames.csv with each frame's line, times
// counted from the first frame's first byte, which arrived at `began`. Every file is written
// under a temporary name and renamed once whole; stream.bin and frames.csv come last, so a
// failure leaves whole frame files and neither of them.
RangeExport export_range(const FrameHistory& history, std::size_t first, std::size_t last,
                         const QDir& folder, const QDateTime& began);

// True when `folder` already holds a recording's stream.bin or frames.csv, which an export would
// mix with its own.
bool holds_recording(const QDir& folder);
