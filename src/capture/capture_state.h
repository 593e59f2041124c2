#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "capture/byte_sink.h"
#include "capture/image_info.h"
#include "capture/receive_buffer.h"
#include "console/console_log.h"
#include "frames/frame_finder.h"

class Clock;

// The greatest length of the receive buffer after an append: the frame size limit, so that the
// buffer holds any frame whole.
inline constexpr std::size_t max_buffer_size = max_frame_size;
// How many records the image list keeps.
inline constexpr std::size_t max_held_images = 2;

// What the statistics show, read in one critical section.
struct CaptureStats {
    std::uint64_t total_bytes = 0;
    std::size_t jpeg_count = 0;
    std::uint64_t data_rate = 0;
    std::uint64_t frames = 0;         // complete images received since start or Clear
    double frame_rate = 0;            // frames per second over the last rate window of the
                                      // link, 0 until one has closed and once it has ended
    std::uint64_t broken_frames = 0;  // of `frames`, those without a JPEG's structure
    FinderCounts finder_counts;       // frames the device dropped, and resyncs
};

// A frame as it was counted: the panels that look back over time (history, timeline) take these
// at their tick.
struct CountedFrame {
    std::uint64_t number = 0;         // the count of frames since start or Clear, from 1
    std::uint64_t stream_offset = 0;  // bytes received before its first since start or Clear
    double first_byte_time = 0;       // monotonic seconds of the reads that brought its first
    double last_byte_time = 0;        // and its last byte
    QByteArray data;                  // a JPEG from its FF D8 on, or a raw frame's pixels
    QString broken;                   // why it is broken; empty for a sound frame
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;  // of a raw frame; 0 for a JPEG
    std::uint32_t height = 0;
    std::optional<std::uint64_t> sequence{};
    std::uint64_t dropped_before = 0;  // frames the device numbered before it that never came
};

// The newest frame counted, for a live view, and when the last byte of the one before it came.
struct NewestFrame {
    CountedFrame frame;
    std::optional<double> before_last_byte_time;  // nothing for the first since start or Clear
};

// The buffer as one read of it: its bytes and the stream offset of the first of them (the bytes
// received before it since start or Clear).
struct BufferCopy {
    QByteArray bytes;
    std::uint64_t first_offset = 0;
};

// The data the reader thread produces and the GUI thread shows and edits. Every member function
// is one critical section of `lock`; none calls another, so the lock is never taken twice. The
// console's lines are made under `console_lock`, which is taken before `lock` and never after.
//
// The frame finder hands each frame out once, as its bytes arrive; each becomes one record and is
// counted once.
class CaptureState final : public ByteSink {
public:
    explicit CaptureState(const Clock& clock);
    ~CaptureState() override;

    // The reader's pass over one read: append, count, cut to the cap, take the frames the read
    // completes, and close the rate window when a second has passed.
    void ingest(std::span<const std::uint8_t> bytes) override;
    // For the refresh tick: closes the rate window once a second has passed since it began, and
    // reads the rates 0 once a second has passed without bytes, so that they never hold a value
    // while nothing comes.
    void close_idle_rate_window();
    // Starts a new rate window at the current totals; called at Connect. Frames per second
    // read 0 until it closes (end_connection), so no window spans the time the link was down.
    void begin_rate_window();
    // With `arrivals` (a recording played back), each record carries the recorded time of its
    // last byte until end_connection; with `framing`, the frames are found by it until then,
    // instead of by the one set_framing chose.
    void begin_connection(std::shared_ptr<const RecordedArrivals> arrivals = nullptr,
                          std::optional<Framing> framing = std::nullopt) override;
    // No frames come while no link reads: frames per second read 0 until the next connection.
    // The framing set_framing chose is back.
    void end_connection() override;

    CaptureStats stats() const;
    // Changes whenever the buffer does (an append or a reset) and never comes back to an
    // earlier value, so that a view can tell cheaply that it already shows the buffer.
    std::uint64_t buffer_generation() const;
    // Seconds since a byte last arrived, or since the rate window began if none arrived since.
    double seconds_without_data() const;
    // A copy of the whole buffer.
    QByteArray raw_copy() const;
    // The same with where its first byte lies in the stream.
    BufferCopy buffer_copy() const;
    // A copy of the last `count` bytes of the buffer, or all of it when shorter.
    QByteArray tail_copy(std::size_t count) const;
    // A copy of the image list; the records share their bytes with the list's.
    ImageList copy_images() const;
    bool has_images() const;

    // Keeps every frame counted from now on for take_new_frames(), until their bytes reach
    // `byte_cap`: then the oldest are dropped, as when nobody takes them for long. 0 keeps none.
    // `filling`, when given, is called on the reader thread, outside the lock, once they reach
    // `filling_at` bytes after a take, so that their owner can take them before any drops.
    void keep_new_frames(std::size_t byte_cap, std::size_t filling_at = 0,
                         std::function<void()> filling = {});
    // The frames counted since the last take, oldest first.
    std::vector<CountedFrame> take_new_frames();

    // The console: the stream as lines. The reader's pass only hands it the bytes outside the
    // frames it found; the lines are made when asked for, under a lock of the console's own, so
    // that the reader never waits for them. Its generation changes whenever what console_view()
    // shows may have.
    std::uint64_t console_generation() const;
    // The console's completed lines after line `seen` (0 for all), oldest first: for a reader
    // that takes each line once, such as one that reads numbers from the text lines.
    std::vector<ConsoleLine> console_lines_after(std::uint64_t seen) const;
    // The same with the number of the oldest line kept and the line in progress, for a view.
    ConsoleView console_view(std::uint64_t seen) const;
    // A line the send bar sent, now, as the console's sent line(s).
    void add_sent_line(const QByteArray& bytes);

    // Removes the record at `index` when there is one; anything else changes nothing.
    void remove_image(std::ptrdiff_t index);
    // The newest frame counted since start or Clear, whether or not new frames are kept.
    std::optional<NewestFrame> newest_frame() const;
    // Empties the buffer and the list and sets the counters to 0; the rate window's start stays.
    void reset();
    // Finds frames by `framing` from the next byte on, as after a reset (the bytes held stay),
    // or once the connection that brought its own framing has ended; the framing in use changes
    // nothing. The dropped and resync counts go on from where they were. Throws
    // std::invalid_argument for a framing parse_framing would not give.
    void set_framing(const Framing& framing);
    // The framing frames are found by now: the connection's own, or the one chosen.
    Framing framing() const;
    // Told on the reader thread, outside the lock, after each read that completed frames, how
    // many: for a listener that only hands the news to its own thread. Set before a link reads.
    void set_frames_listener(std::function<void(std::uint64_t count)> listener);

private:
    // ingest() under the lock; whether the console's news wait to be made into lines by the
    // reader (feed_console).
    bool ingest_locked(std::span<const std::uint8_t> bytes);
    // Counts `frame`, records it and keeps it for take_new_frames().
    void take_frame(const FoundFrame& frame);
    // The bytes of the read to the console's news, with the frames it completed; whether the
    // news have grown so large that the reader must make their lines itself.
    bool feed_console(std::span<const std::uint8_t> read, std::uint64_t read_at, double now);
    // The console's news made into lines, off the capture state's lock.
    void make_console_lines() const;
    // The recorded times during playback, for the arrivals and their base as they are now.
    void update_recorded_time();
    void close_rate_window(double now);
    void restart_rate_window();
    // Finds frames by `next` from the next byte on, unless they are found by it already; a
    // finder made for it already (outside the lock) is taken.
    void use_framing(const Framing& next, std::unique_ptr<FrameFinder> made = nullptr);
    // The time of day `frame`'s last byte arrived: the recorded one during playback.
    QString arrival_time_of_day(const FoundFrame& frame) const;

    const Clock& clock;
    mutable std::mutex lock;
    ReceiveBuffer raw_data{max_buffer_size};
    std::unique_ptr<FrameFinder> finder;
    Framing in_use = Framing::jpeg;   // `finder`'s
    Framing chosen = Framing::jpeg;   // set_framing's
    bool connection_framing = false;  // the connection brought its own, which is in use
    FinderCounts earlier_counts;      // of the finders before `finder`, since start or Clear
    std::function<void(std::uint64_t)> frames_listener;
    ImageList images;
    std::uint64_t generation = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t last_bytes = 0;
    double last_time;
    double last_arrival;  // monotonic seconds of the latest read that brought bytes
    std::uint64_t data_rate = 0;
    std::uint64_t frames = 0;
    std::uint64_t last_frames = 0;  // `frames` when the rate window began
    double frame_rate = 0;
    bool link_ended = false;  // from end_connection to the next begin_rate_window
    std::uint64_t broken_frames = 0;
    std::size_t new_frames_cap = 0;
    std::size_t new_frames_filling_at = 0;
    std::size_t new_frames_bytes = 0;
    std::function<void()> new_frames_filling;
    bool filling_told = false;  // since the last take
    bool tell_filling = false;  // by the ingest under way, once it lets go of the lock
    std::deque<CountedFrame> new_frames;
    std::optional<NewestFrame> newest;
    ConsoleFeed console_feed;
    // Handed to the console by whoever asks for its lines, a const reader included.
    mutable ConsoleNews console_news;
    std::uint64_t console_changes = 0;
    std::vector<ConsoleFrame> console_frames;  // of the read in progress
    // The recorded time of a stream offset while a recording plays.
    std::shared_ptr<const RecordedTime> recorded_time;
    // Taken before `lock`, never after it.
    mutable std::mutex console_lock;
    mutable ConsoleLog console;
    mutable ConsoleNews console_taken;  // the news being made into lines, under console_lock
    std::shared_ptr<const RecordedArrivals> arrivals;
    // Where the source's byte 0 lies in the stream counted since start or Clear: before its
    // start (below 0) once a Clear came after it.
    std::int64_t arrivals_base = 0;
};
