#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "recording/recording_writer.h"

// A recording of a live link into a folder, written on a thread of its own: the reader thread
// only copies what it read into a queue, stamped with the time of the read, and neither the
// reader nor the GUI thread ever waits for the disk.
//
// When the disk falls behind by more than `queue_cap` bytes, nothing is dropped silently: the
// recording stops at the last byte that fitted, so stream.bin stays one contiguous run and the
// frames and frames.csv match it, and failure() says why. A failure to write stops it the same
// way, and so does stream.bin or frames.csv deleted while it runs (looked for once a second).
class Recorder {
public:
    static constexpr std::size_t queue_cap = 64 * 1024 * 1024;

    struct Progress {
        std::uint64_t frames = 0;  // frames written
        std::uint64_t bytes = 0;   // bytes written to stream.bin
    };

    // Records into `folder`, made when missing, keeping the frames of at least `min_size` bytes
    // that `framing` finds, and the framing with them.
    Recorder(const QString& folder, std::size_t min_size, const Framing& framing = Framing::jpeg);
    // Writes what waits, then stops the thread.
    ~Recorder();
    // The same, for a caller that reads the final progress and failure afterwards. Nothing
    // ingested after it is recorded.
    void stop();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Makes the folder, refuses one that holds a recording already, opens its files and starts
    // the thread. The failure's text, or an empty text; after a failure nothing is recorded.
    QString start();
    // On the reader thread: the bytes of one read.
    void ingest(std::span<const std::uint8_t> bytes);
    // On the link's thread, before a new reader starts: a frame cut off is not joined to the
    // next connection's bytes.
    void begin_connection();
    // From any thread, cheaply.
    Progress progress() const;
    const Framing& framing() const { return framed_by; }
    // Why the recording stopped by itself, or an empty text while it goes on.
    QString failure() const;

private:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::int64_t arrival_us = 0;
        bool new_connection = false;
    };

    QString make_folder() const;
    void run();
    // Needs `mutex`.
    void fail(const QString& text);

    QString folder;
    Framing framed_by;
    QDateTime began;
    QElapsedTimer clock;  // monotonic, since `began`
    RecordingWriter writer;

    mutable std::mutex mutex;
    std::condition_variable queued;
    std::deque<Block> queue;
    std::size_t queued_bytes = 0;
    std::vector<std::vector<std::uint8_t>> spare;  // blocks' memory, kept for the next reads
    QString failure_text;
    bool stopping = false;
    std::atomic<std::uint64_t> frames_written{0};
    std::atomic<std::uint64_t> bytes_written{0};
    std::thread thread;
};
