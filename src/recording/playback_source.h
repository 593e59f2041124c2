#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/byte_source.h"
#include "frames/frame_finder.h"
#include "recording/playback_timeline.h"
#include "recording/recording_reader.h"
#include "recording/stream_files.h"

class Clock;

// What the window asks of a recording while it plays, and where the playing stands: shared by
// the window's thread, which asks, and the reader's, which plays. Each change takes effect from
// the moment `clock` read when it was asked, however late the reader sees it.
class PlaybackControl {
public:
    // The playing starts now, at `speed` (0: as fast as possible).
    PlaybackControl(const Clock& clock, double speed);

    // A factor of the recorded pace (4: four times as fast); 0: as fast as possible.
    void set_speed(double speed);
    void set_paused(bool paused);
    // Pauses, and plays on to the end of the next frame.
    void next_frame();
    bool paused() const;

    // Where the playing stands and how long the recording is, in its own time.
    double position_seconds() const;
    double length_seconds() const;

private:
    friend class PlaybackSource;
    struct Asked {
        double speed = 1;
        bool paused = false;
        std::uint64_t frames_asked = 0;  // Next Frame, counted since the start
        std::uint64_t changes = 0;       // counts every change above
        double changed_at = 0;           // the clock at the latest change
    };
    Asked asked() const;
    // Waits until something changes after `seen` changes, or `most` has passed.
    void wait_for_change(std::uint64_t seen, std::chrono::microseconds most) const;
    void change(const std::function<void(Asked&)>& edit);

    const Clock& clock;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    Asked now;
    std::atomic<std::int64_t> position_us{0};
    std::atomic<std::int64_t> length_us{0};
};

// A recording played back as a link's source: its bytes come at their recorded times, times the
// speed asked, or as fast as they can be read, through the same sink a live link feeds. The
// source ends once its last byte is played.
class PlaybackSource final : public ByteSource {
public:
    // The bytes that frames.csv gives no time for come at `baud_rate`, ten bits a byte. The
    // window asks through `control`, whose clock paces the playing.
    PlaybackSource(Recording recording, std::int64_t baud_rate,
                   std::shared_ptr<PlaybackControl> control);
    ~PlaybackSource() override;

    QString name() const override { return recording.path; }
    std::optional<QString> open(OpenDone done) override;
    std::optional<ReadFailure> read_pass(ByteSink& sink) override;
    void close() override;
    bool may_be_back() const override { return false; }
    // For a recording that knows when it began: its byte N came at the start plus when the
    // timeline has the first N + 1 bytes in.
    std::shared_ptr<const RecordedArrivals> recorded_arrivals() const override;
    // The recording's framing, which Next Frame finds frames by too; a bare stream's is JPEG's
    // unless the caller gave it one.
    std::optional<Framing> framing() const override { return recording.framing; }

private:
    // Where the next frame of the stream ends, as the capture state would find it: the frame
    // finder walks the buffer's worth before `played` and a batch after it, read into `window`.
    // When no frame ends in it, `end` is the window's end, not found.
    struct FrameEnd {
        std::uint64_t at = 0;  // one past the frame's last byte
        bool found = false;
    };
    std::optional<ReadFailure> find_next_frame_end(FrameEnd& end);
    // Reads the stream's bytes [from, to) into `into`.
    std::optional<ReadFailure> read_stream(std::uint64_t from, std::uint64_t to,
                                           std::vector<std::uint8_t>& into);
    // From a change the control was asked: the position up to it at the pace asked before.
    void rebase(const PlaybackControl::Asked& asked);
    // As fast as possible: a short rest after a spell of reading, for the sink's other users.
    void rest_now_and_then();

    Recording recording;
    std::shared_ptr<const PlaybackTimeline> timeline;
    std::shared_ptr<PlaybackControl> control;
    StreamFiles stream;

    // The reader's.
    std::uint64_t played = 0;      // bytes handed to the sink
    std::int64_t position_us = 0;  // in the recording's time
    std::int64_t base_us = 0;      // the position when the wall clock read `base_wall`
    double base_wall = 0;
    std::uint64_t changes_seen = ~std::uint64_t(0);
    double pace = 0;                  // the speed asked, while playing by the clock; 0 otherwise
    std::uint64_t frames_played = 0;  // Next Frame requests done
    bool stepping = false;            // playing on to the end of the next frame
    std::chrono::steady_clock::time_point reading_since;
    std::vector<std::uint8_t> batch;
    std::vector<std::uint8_t> window;
    std::uint64_t window_start = 0;
    std::unique_ptr<FrameFinder> finder;
};
