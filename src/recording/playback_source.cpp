#include "recording/playback_source.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "capture/byte_sink.h"
#include "capture/capture_state.h"
#include "capture/clock.h"

namespace {

// The serial reader's largest batch: a frame of up to three quarters of the receive buffer is
// whole in it after some pass, as it is live.
constexpr std::uint64_t batch_bytes = 256 * 1024;
// The longest a pass waits for a byte that is not due yet, so that a stop is heard.
constexpr std::chrono::microseconds most_wait{10000};
// As fast as possible the reader would hold the capture state's lock nearly all the time, and a
// GUI thread woken late would find it taken again and again: after this much reading it rests.
constexpr std::chrono::microseconds most_reading{8000};
constexpr std::chrono::microseconds rest{1000};
constexpr double us_per_second = 1e6;

// The recording's microseconds that `seconds` on the clock play at `speed`.
std::int64_t recorded_us(double seconds, double speed) {
    return static_cast<std::int64_t>(std::llround(seconds * speed * us_per_second));
}

// `us` and `by` later, at most the largest time: a hostile frames.csv may stand there.
std::int64_t later(std::int64_t us, std::int64_t by) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(us, by, &sum) ? (by > 0 ? INT64_MAX : INT64_MIN) : sum;
}

class RecordedTimes final : public RecordedArrivals {
public:
    RecordedTimes(QDateTime began, std::shared_ptr<const PlaybackTimeline> timeline)
        : began(std::move(began)), timeline(std::move(timeline)) {}

    QDateTime at(std::uint64_t source_byte) const override {
        return began.addMSecs(timeline->time_at(source_byte + 1) / 1000);
    }

private:
    const QDateTime began;
    const std::shared_ptr<const PlaybackTimeline> timeline;
};

}  // namespace

PlaybackControl::PlaybackControl(const Clock& clock, double speed) : clock(clock) {
    now.speed = speed;
    now.changed_at = clock.monotonic_seconds();
}

void PlaybackControl::change(const std::function<void(Asked&)>& edit) {
    const double at = clock.monotonic_seconds();
    {
        std::lock_guard guard(lock);
        edit(now);
        ++now.changes;
        now.changed_at = at;
    }
    changed.notify_all();
}

void PlaybackControl::set_speed(double speed) {
    change([speed](Asked& asked) { asked.speed = speed; });
}

void PlaybackControl::set_paused(bool paused) {
    change([paused](Asked& asked) { asked.paused = paused; });
}

void PlaybackControl::next_frame() {
    change([](Asked& asked) {
        asked.paused = true;
        ++asked.frames_asked;
    });
}

bool PlaybackControl::paused() const {
    return asked().paused;
}

double PlaybackControl::position_seconds() const {
    return static_cast<double>(position_us.load()) / us_per_second;
}

double PlaybackControl::length_seconds() const {
    return static_cast<double>(length_us.load()) / us_per_second;
}

PlaybackControl::Asked PlaybackControl::asked() const {
    std::lock_guard guard(lock);
    return now;
}

void PlaybackControl::wait_for_change(std::uint64_t seen, std::chrono::microseconds most) const {
    std::unique_lock guard(lock);
    changed.wait_for(guard, most, [&] { return now.changes != seen; });
}

PlaybackSource::PlaybackSource(Recording recording, std::int64_t baud_rate,
                               std::shared_ptr<PlaybackControl> control)
    : recording(std::move(recording)),
      timeline(
          std::make_shared<const PlaybackTimeline>(std::move(this->recording.times), baud_rate)),
      control(std::move(control)),
      stream(this->recording.pieces),
      finder(make_frame_finder(this->recording.framing.value_or(Framing::jpeg))) {
    this->control->length_us = timeline->time_at(this->recording.stream_size);
}

std::shared_ptr<const RecordedArrivals> PlaybackSource::recorded_arrivals() const {
    if (!recording.began.isValid()) {
        return nullptr;
    }
    return std::make_shared<const RecordedTimes>(recording.began, timeline);
}

PlaybackSource::~PlaybackSource() {
    close();
}

std::optional<QString> PlaybackSource::open(OpenDone) {
    return stream.open();  // opened now: no news to wait for
}

void PlaybackSource::close() {
    stream.close();
}

void PlaybackSource::rebase(const PlaybackControl::Asked& asked) {
    if (pace > 0) {
        position_us =
            std::max(position_us, later(base_us, recorded_us(asked.changed_at - base_wall, pace)));
    }
    base_us = position_us;
    base_wall = asked.changed_at;
    pace = asked.paused ? 0 : asked.speed;
    changes_seen = asked.changes;
}

std::optional<ReadFailure> PlaybackSource::read_pass(ByteSink& sink) {
    const std::uint64_t size = recording.stream_size;
    if (played >= size) {
        return ReadFailure{QStringLiteral("the recording has ended"), false, true};
    }
    const PlaybackControl::Asked asked = control->asked();
    if (asked.changes != changes_seen) {
        rebase(asked);
    }
    if (!stepping && asked.paused && asked.frames_asked > frames_played) {
        ++frames_played;
        stepping = true;
    }

    std::uint64_t until = played;
    std::span<const std::uint8_t> bytes;
    if (stepping) {
        FrameEnd end;
        if (const auto failure = find_next_frame_end(end)) {
            return failure;
        }
        stepping = !end.found;
        until = end.at;
        bytes = std::span(window).subspan(played - window_start, until - played);
        position_us = std::max(position_us, timeline->time_at(until));
    } else if (asked.paused) {
        control->wait_for_change(changes_seen, most_wait);
        return std::nullopt;
    } else {
        if (asked.speed <= 0) {
            until = std::min(size, played + batch_bytes);
        } else {
            const double wall_now = control->clock.monotonic_seconds();
            position_us =
                std::max(position_us, later(base_us, recorded_us(wall_now - base_wall, pace)));
            until = std::min({size, played + batch_bytes, timeline->bytes_at(position_us)});
        }
        if (until <= played) {
            // Nothing is due yet: wait for the next byte's time, a change, or the pass's end.
            const auto due = std::chrono::microseconds(std::llround(
                static_cast<double>(timeline->time_at(played + 1) - position_us) / asked.speed));
            control->position_us = position_us;
            control->wait_for_change(changes_seen, std::min(most_wait, due));
            return std::nullopt;
        }
        if (const auto failure = read_stream(played, until, batch)) {
            return failure;
        }
        bytes = batch;
        // Behind the clock (a batch's worth at most per pass), the position is the bytes'.
        position_us = asked.speed <= 0 ? timeline->time_at(until)
                                       : std::min(position_us, timeline->time_at(until + 1));
    }
    sink.ingest(bytes);
    played = until;
    if (pace <= 0 && !asked.paused) {
        rest_now_and_then();
    }
    control->position_us = std::min(position_us, timeline->time_at(size));
    return std::nullopt;
}

void PlaybackSource::rest_now_and_then() {
    const auto now = std::chrono::steady_clock::now();
    if (now - reading_since < most_reading) {
        return;
    }
    control->wait_for_change(changes_seen, rest);
    reading_since = std::chrono::steady_clock::now();
}

std::optional<ReadFailure> PlaybackSource::find_next_frame_end(FrameEnd& end) {
    window_start = played > max_frame_size ? played - max_frame_size : 0;
    const std::uint64_t window_end = std::min(recording.stream_size, played + batch_bytes);
    if (auto failure = read_stream(window_start, window_end, window)) {
        return failure;
    }
    end = {window_end, false};
    finder->reset(window_start);
    finder->feed(window, 0, [&](const FoundFrame& frame) {
        // The first frame whose last byte is not played yet.
        const std::uint64_t frame_end = frame.offset + frame.bytes.size();
        if (!end.found && !frame.given_up && frame_end > played) {
            end = {frame_end, true};
        }
    });
    return std::nullopt;
}

std::optional<ReadFailure> PlaybackSource::read_stream(std::uint64_t from, std::uint64_t to,
                                                       std::vector<std::uint8_t>& into) {
    if (QString failure = stream.read(from, to, into); !failure.isEmpty()) {
        return ReadFailure{failure, true};
    }
    return std::nullopt;
}
