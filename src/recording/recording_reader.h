#pragma once

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

#include "recording/playback_timeline.h"
#include "recording/stream_files.h"

// A recording to play back: a recording folder (stream.bin, and frames.csv for the times its
// bytes came), or a bare stream file, which has no times.
struct Recording {
    QString path;         // as given
    QString name;         // the folder's or the file's own name, for the status
    QString stream_path;  // the bytes; for a folder of frames without stream.bin, the folder
    std::uint64_t stream_size = 0;
    // The files the bytes are read from, end to end: stream_path alone, or the frames' files.
    std::vector<StreamFiles::Piece> pieces;
    // The times frames.csv gives: each frame's first byte and last byte came when it says.
    std::vector<PlaybackTimeline::Point> times;
    // Why some or all of frames.csv's times are left out; empty when nothing is.
    QString warning;
};

// Reads what playing `path` needs (a recording's stream.bin or frames.csv stands for its folder):
// the stream's size and frames.csv's times, checked against the stream. A folder without stream.bin
// plays the frames its frames.csv names instead, one after the other at their times (the bytes
// between them were not kept), and says which it left out (missing, or not the size given). A
// recording that cannot be played gives the reason instead, naming the path (a missing path, a
// folder with neither stream.bin nor a frame to play, an empty stream). A frames.csv that cannot be
// trusted (lines out of order, a frame past the stream's end, a line that is no frame) gives no
// times; one whose last line is cut keeps the times of the lines before it. Either says so in
// `warning`.
std::variant<Recording, QString> read_recording(const QString& path);
