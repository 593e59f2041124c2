#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frames/frame_finder.h"
#include "recording/frame_files.h"

// How the frames of a stream fared so far.
struct CaptureCounts {
    std::uint64_t bytes = 0;    // every byte fed
    std::uint64_t found = 0;    // every frame the finder handed out, whatever became of it
    std::uint64_t written = 0;  // frames written
    std::uint64_t too_small =
        0;  // complete frames below the minimum size: not written, not numbered
    std::uint64_t too_large = 0;  // frames longer than the buffer, which the window never shows
    std::uint64_t broken = 0;  // frames at or above the minimum size that check_frame calls broken
    // What the finder counted of a framing with sync words: see FinderCounts.
    std::uint64_t dropped = 0;
    std::uint64_t resyncs = 0;
};

// Writes a recording folder (recording/recording_layout.h) from a byte stream: every byte fed to
// stream.bin when asked, before its frames are looked for, so that the index never points past
// it; each complete frame the window's frame finder hands out, once and byte for byte, as
// frame_000001.jpg and on (or after an earlier run's), through FrameFiles, on a thread of their
// own while the caller feeds the next bytes or at once (`files_on_own_thread`); and a line of
// frames.csv per frame written.
//
// The finder keeps only the bytes of a frame not yet ended, at most the frame size limit: a frame
// longer than that is left out, as the window never holds it whole, and counted once given up.
class RecordingWriter {
public:
    struct Settings {
        std::size_t min_size = 2048;  // of a JPEG frame: a raw frame is as long as its pixels
        bool skip_broken = false;     // leave broken frames out (they are still counted)
        std::optional<std::uint64_t> frame_limit;
        // Files written on a thread of their own while the next bytes are searched. A port
        // brings no more than its line carries, and on two cores a thread more takes time from
        // the reader and the device side (about 13% less through a pseudo-terminal at full
        // speed); a recorded stream goes faster with it.
        bool files_on_own_thread = true;
        // The number of the file before the first: frames go on after an earlier run's, and
        // frames.csv and the stream file are appended to.
        std::uint64_t numbers_after = 0;
        // Without a stream file: where the offsets of this run begin in the stream it was not
        // kept of (after an earlier run's frames when appending, so the index stays in order).
        std::uint64_t offsets_after = 0;
        // Sees each frame at or above the minimum size as it completes, broken or not, with the
        // arrival of its last byte (as fed), before its file is written; a failure it returns
        // ends the recording as a file's would.
        std::function<QString(const FoundFrame& frame, std::int64_t last_byte_us)> on_frame = {};
        // Sees each frame given a file, with the file's name, as the file is queued; a failure
        // it returns ends the recording as a file's would.
        std::function<QString(const FoundFrame& frame, const QString& file)> on_file = {};
        // How the frames are found, written to the folder's framing file (recording_layout.h);
        // when appending, it must be the earlier run's.
        Framing framing = Framing::jpeg;
        // When set, a frame's times are those of its bytes, not of the feeds that brought them:
        // the time by which the first `bytes` bytes of this run had come (a recording's own
        // times, which a feed of many frames at once cannot carry).
        std::function<std::int64_t(std::uint64_t bytes)> time_of_bytes = {};
    };

    // `folder` must exist by open() or the first feed. Every byte fed is written to
    // `stream_path`: the folder's stream.bin, a file elsewhere, or nowhere (empty). `began` is
    // when the recording began, for the index's times of day; the times fed count from it.
    RecordingWriter(const QDir& folder, const Settings& settings, const QString& stream_path = {},
                    const QDateTime& began = QDateTime::currentDateTimeUtc());
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    ~RecordingWriter();

    // Opens the index and the stream file, as the first feed does when it was not called; the
    // failure's text, which is then told by no feed, or an empty text.
    QString open();
    // Takes the next bytes of the stream, which arrived `arrival_us` after the recording began,
    // and hands on the frames they complete. Returns the text of a failure to write found since
    // the last feed (nothing more is written then), or an empty text. A failure is told once,
    // by feed or finish.
    QString feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us);
    // Returns once every frame taken is written; the failure not yet told, or an empty text.
    QString finish();
    // Why the recording cannot go on because stream.bin or frames.csv was deleted while open
    // (what is written then goes nowhere), naming the file; an empty text while both are
    // there. A look at each file's link count: cheap, but not for every feed.
    QString deleted_file() const;
    // Writes a frame found elsewhere, numbered `number` (above any written before), as a found
    // one is: its bytes at the end of the stream file, its file (named for its format and size)
    // and its index line, with when its first and last byte arrived, why it is broken (empty when
    // sound), what it holds and the device's number for it. Nothing is searched or left out; not
    // to be mixed with feed(). With a framing of a sync word and fixed frames, the sync word goes
    // before each frame in the stream file. Returns as feed() does.
    QString write_frame(std::uint64_t number, std::span<const std::uint8_t> frame,
                        std::int64_t first_byte_us, std::int64_t last_byte_us,
                        const QString& broken, FrameFormat format, std::uint32_t width,
                        std::uint32_t height, std::optional<std::uint64_t> sequence);
    // Forgets the frame not yet complete and all the finder knew, as when the device went and
    // came back; the stream's offsets go on.
    void drop_pending();
    // True once the frame limit is reached; later bytes are only counted.
    bool done() const { return settings.frame_limit && numbered >= *settings.frame_limit; }
    // The frames written so far: those taken may still wait for their files.
    CaptureCounts progress() const;

private:
    QString open_stream();
    QString write_framing_file();
    QString take(const FoundFrame& frame);
    QString untold_failure();

    static_assert(max_frame_size <= FrameFiles::queue_bytes);

    Settings settings;
    QString stream_path;
    QDateTime began;
    QDir folder;
    std::unique_ptr<FrameFinder> finder;
    CaptureCounts counts;        // but `written`, which `files` counts
    std::uint64_t numbered = 0;  // frames taken, which is also the number of the latest file
    // Where the stream of this run begins in the stream file (after an earlier run's when
    // appending); the offsets of the index count from the file's start.
    std::uint64_t stream_base = 0;
    int stream_fd = -1;
    QString stream_failure;
    bool failure_told = false;
    FrameFiles files;
};
