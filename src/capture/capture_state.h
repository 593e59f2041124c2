#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>

#include "capture/byte_sink.h"
#include "capture/image_info.h"
#include "capture/receive_buffer.h"
#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"

class Clock;

// The greatest length of the receive buffer after an append: one MiB.
inline constexpr std::size_t max_buffer_size = 1048576;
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
};

// A frame as it was counted: the panels that look back over time (history, timeline) take these
// at their tick.
struct CountedFrame {
    std::uint64_t number = 0;        // the count of frames since start or Clear, from 1
    std::uint64_t stream_offset = 0; // bytes received before its first since start or Clear
    double first_byte_time = 0;      // monotonic seconds of the reads that brought its first
    double last_byte_time = 0;       // and its last byte
    QByteArray data;                 // FF D8 ... FF D9
    QString broken;                  // why it is broken; empty for a sound frame
};

// The data the reader thread produces and the GUI thread shows and edits. Every member function
// is one critical section of `lock`; none calls another, so the lock is never taken twice.
//
// Every rescan finds the images of the buffer again; each is counted once, when it is first
// found, by its position in the stream (bytes received before it since start or Clear).
class CaptureState final : public ByteSink {
public:
    explicit CaptureState(const Clock& clock);

    // The reader's pass over one read: append, count, cut to the cap, close the rate window
    // when a second has passed, rescan for images, count and check the new ones.
    void ingest(std::span<const std::uint8_t> bytes) override;
    // Starts a new rate window at the current totals; called at Connect. Frames per second
    // read 0 until it closes (end_connection), so no window spans the time the link was down.
    void begin_rate_window();
    void begin_connection() override { begin_rate_window(); }
    // No frames come while no link reads: frames per second read 0.
    void end_connection() override;

    CaptureStats stats() const;
    // Changes whenever the buffer does (an append or a reset) and never comes back to an
    // earlier value, so that a view can tell cheaply that it already shows the buffer.
    std::uint64_t buffer_generation() const;
    // Seconds since a byte last arrived, or since the rate window began if none arrived since.
    double seconds_without_data() const;
    // A copy of the whole buffer.
    QByteArray raw_copy() const;
    // A copy of the last `count` bytes of the buffer, or all of it when shorter.
    QByteArray tail_copy(std::size_t count) const;
    // A copy of the image list; the records share their bytes with the list's.
    ImageList copy_images() const;
    bool has_images() const;

    // Keeps every frame counted from now on for take_new_frames(), until their bytes reach
    // `byte_cap`: then the oldest are dropped, as when nobody takes them for long. 0 keeps none.
    void keep_new_frames(std::size_t byte_cap);
    // The frames counted since the last take, oldest first.
    std::vector<CountedFrame> take_new_frames();

    // Removes the record at `index` when there is one; anything else changes nothing.
    void remove_image(std::ptrdiff_t index);
    // Empties the buffer and the list and sets the counters to 0; the rate window's start stays.
    void reset();

private:
    // Records the last two images of the buffer anew, stamped now, and cuts the list to two.
    void scan_jpeg();
    // The time of the read that brought the byte at stream `position`, still in the buffer.
    double arrival_time(std::uint64_t position) const;
    void keep_new_frame(std::uint64_t offset, std::span<const std::uint8_t> frame,
                        const std::optional<FrameFault>& fault);

    const Clock& clock;
    mutable std::mutex lock;
    ReceiveBuffer raw_data{max_buffer_size};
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
    std::uint64_t broken_frames = 0;
    // Stream position just past the last image counted: an image found again starts before it.
    std::uint64_t counted_until = 0;
    std::vector<ImageSpan> found;  // the last scan's images, kept for its memory
    // When the bytes still in the buffer came: the stream position each read ended at, and its
    // time, oldest first; no older than the buffer's start.
    struct Arrival {
        std::uint64_t end;
        double time;
    };
    std::deque<Arrival> arrivals;
    std::size_t new_frames_cap = 0;
    std::size_t new_frames_bytes = 0;
    std::deque<CountedFrame> new_frames;
};
