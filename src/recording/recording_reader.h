#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "common/background_jobs.h"
#include "frames/framing.h"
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
    // When the recording began on the wall clock (UTC), from the first line of frames.csv; invalid
    // when frames.csv gives no times or that line's time is no ISO time.
    QDateTime began;
    // Why some or all of frames.csv's times are left out; empty when nothing is.
    QString warning;
    // How its frames are delimited: a folder's framing file says, and without one it is JPEG; a
    // bare stream does not say.
    std::optional<Framing> framing;
};

// The longest line frames.csv may hold: a frame's line is about 100 bytes, its broken reason a
// sentence.
inline constexpr std::size_t longest_index_line = 4096;

// Reads what playing `path` needs (a recording's stream.bin or frames.csv stands for its folder):
// the stream's size and frames.csv's times, checked against the stream. Only regular files are
// read (a pipe, a device or a link to one is refused without waiting on it), and frames.csv a
// line at a time, so what is kept grows with its frames, not with the file. A folder without
// stream.bin plays the frames its frames.csv names instead, one after the other at their times
// (the bytes between them were not kept), and says how many it left out (missing, or not the size
// given). A recording that cannot be played gives the reason instead, naming the path (a missing
// path, a folder with neither stream.bin nor a frame to play, a stream that is no regular file or
// is empty, a framing file that holds no framing, raw frames without stream.bin, which hold their
// pixels alone and cannot be found in the frames laid end to end). A frames.csv that cannot be
// trusted (no regular file, lines out of order or overlapping, a frame past the stream's end, a
// line that is no frame or longer than longest_index_line) gives no times; one whose last line is
// cut keeps the times of the lines before it. Either says so in `warning`. With `progress`, counts
// there the bytes of frames.csv, its total, as they are read and stops early once cancelled (what
// it gives then is not to be used).
std::variant<Recording, QString> read_recording(const QString& path,
                                                JobProgress* progress = nullptr);

// Reads recordings on a background thread, one at a time, and hands each result back on the
// owner's thread. Starting a reading, or destroying the job, cancels the one under way.
class RecordingReadJob {
public:
    using Result = std::variant<Recording, QString>;
    explicit RecordingReadJob(std::function<void(Result)> on_result);
    ~RecordingReadJob();
    RecordingReadJob(const RecordingReadJob&) = delete;
    RecordingReadJob& operator=(const RecordingReadJob&) = delete;

    void start(const QString& path);
    // The reading under way stops and gives nothing.
    void cancel();
    bool busy() const { return jobs.busy() && !progress->cancelled(); }
    // Of the reading under way: how many of its bytes it has read, from 0 to 1000.
    int per_mille() const;

private:
    std::function<void(Result)> on_result;
    std::shared_ptr<JobProgress> progress = std::make_shared<JobProgress>();
    BackgroundJobs jobs;
};
