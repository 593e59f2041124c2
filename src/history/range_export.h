#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <cstdint>
#include <span>

#include "capture/capture_state.h"

class JobProgress;

// What an export of frames wrote.
struct RangeExport {
    std::uint64_t written = 0;  // frame files
    QString failure;            // why it stopped, or empty
    bool cancelled = false;
};

// Writes `frames` (not empty) to `folder` in the recording layout, through the recording's own
// writer: each frame as its own file named by its number (and a raw one by its size and format),
// with its format, size and sequence in its line, stream.bin holding the frames one after
// the other (the bytes between them were not kept), and frames.csv with each frame's line, times
// counted from the first frame's first byte, which arrived at `began`. Raw frames all of one
// format and size are written to stream.bin each after a sync word, which the folder's framing
// file names, so that the export plays back. Counts each frame's bytes
// in `progress` and stops before the next frame once it is cancelled. A failed or cancelled
// export removes every file it wrote, and then reports none written.
RangeExport export_range(std::span<const CountedFrame> frames, const QDir& folder,
                         const QDateTime& began, JobProgress& progress);

// True when `folder` already holds a recording's stream.bin, frames.csv, framing file or frame
// files, which an export would mix with its own (and, failing, remove).
bool holds_recording(const QDir& folder);
