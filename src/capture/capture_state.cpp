/*
 * Turns the reads of a byte stream into a bounded buffer, frame records, counts, rates and console
 * news, which other threads copy out. ingest() does this under `lock`: it appends the bytes, takes
 * the frames they complete, queues the console's share and closes the rate window; callbacks and
 * line making wait until the lock is free. `total_bytes` ties the parts together as the stream
 * offset, with the first byte held at total_bytes - raw_data.size(). Console lines are made on
 * demand, from news swapped out under `console_lock`.
 */
#include "capture/capture_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "capture/clock.h"
#include "common/byte_view.h"

namespace {

constexpr double least_rate_window_seconds = 1.0;
constexpr double us_per_second = 1e6;

std::int64_t to_us(double seconds) {
    return std::llround(seconds * us_per_second);
}

double to_seconds(std::int64_t us) {
    return static_cast<double>(us) / us_per_second;
}

}  // namespace

CaptureState::CaptureState(const Clock& clock)
    : clock(clock),
      finder(make_frame_finder(Framing::jpeg)),
      last_time(clock.monotonic_seconds()),
      last_arrival(last_time) {}

CaptureState::~CaptureState() = default;

void CaptureState::ingest(std::span<const std::uint8_t> bytes) {
    // Copied under the lock and called after it: the mutex is not recursive, so a callback that
    // takes the frames with take_new_frames() would otherwise block its own thread.
    std::function<void()> filling;
    std::uint64_t completed = 0;
    bool console_full = false;
    {
        std::lock_guard guard(lock);
        const std::uint64_t frames_before = frames;
        console_full = ingest_locked(bytes);
        completed = frames - frames_before;
        if (tell_filling) {
            tell_filling = false;
            filling = new_frames_filling;
        }
    }
    // make_console_lines() takes console_lock and then `lock`, so it has to wait until the guard
    // above is gone.
    if (console_full) {
        make_console_lines();
    }
    if (completed > 0 && frames_listener) {
        frames_listener(completed);
    }
    if (filling) {
        filling();
    }
}

bool CaptureState::ingest_locked(std::span<const std::uint8_t> bytes) {
    const double now = clock.monotonic_seconds();
    if (!bytes.empty()) {
        ++generation;
        last_arrival = now;
    }
    // The buffer takes the read up to the end of each frame before its record is made, so that
    // the frame is in it whole, however large the read.
    const std::uint64_t read_at = total_bytes;
    // `end` is a stream offset, so read_at is taken off to index the read: with read_at 1000, a
    // frame ending at 1300 appends bytes 0 to 299, and a second ending at 1500 appends 300 to 499.
    const auto append_up_to = [&](std::uint64_t end) {
        if (end > total_bytes) {
            raw_data.append(bytes.subspan(total_bytes - read_at, end - total_bytes));
            total_bytes = end;
        }
    };
    finder->feed(bytes, to_us(now), [&](const FoundFrame& frame) {
        append_up_to(frame.offset + frame.bytes.size());
        take_frame(frame);
    });
    append_up_to(read_at + bytes.size());
    const bool console_full = feed_console(bytes, read_at, now);
    // After the frames, so that the frames of this read count in the window it closes.
    close_rate_window(now);
    return console_full;
}

bool CaptureState::feed_console(std::span<const std::uint8_t> read, std::uint64_t read_at,
                                double now) {
    // Left to whoever asks for the lines; nobody may, while the tab is hidden (a frame's line
    // is an item of its own, so the items are bounded too).
    constexpr std::size_t most_news_bytes = 4 * 1024 * 1024;
    const auto held = raw_data.view();
    const std::size_t items = console_news.items.size();
    console_feed.feed({held, total_bytes - held.size(), read, read_at}, total_bytes,
                      clock.utc_us(now), console_frames, finder->undecided_from(), recorded_time,
                      console_news);
    console_frames.clear();
    console_changes += console_news.items.size() != items ? 1 : 0;
    return console_news.bytes.size() > most_news_bytes ||
           console_news.items.size() > max_console_lines;
}

void CaptureState::make_console_lines() const {
    // Held over both the swap and apply(), so that two callers cannot apply their news out of
    // order. `lock` is held for the swap alone, so the reader need not wait for the lines.
    std::lock_guard console_guard(console_lock);
    {
        std::lock_guard guard(lock);
        std::swap(console_taken, console_news);
    }
    console.apply(console_taken);
    // Left empty, because the next swap hands it to the reader as console_news.
    console_taken.clear();
}

void CaptureState::update_recorded_time() {
    if (!arrivals) {
        recorded_time.reset();
        return;
    }
    // The function keeps its own copies of the arrivals and the base, so begin_connection(),
    // end_connection() and reset() have to call this again after changing either.
    recorded_time = std::make_shared<const RecordedTime>(
        [played = arrivals, base = arrivals_base](std::uint64_t offset) {
            // With the base at 5000, offset 5200 is source byte 200. After a Clear at 8000 bytes
            // the base is -3000 and offset 0 is source byte 3000, hence the signed arithmetic.
            const std::int64_t source_byte = std::int64_t(offset) - base;
            // A byte from before the playback began (a Clear came after it) keeps the first time.
            return played->at(std::uint64_t(std::max<std::int64_t>(source_byte, 0)))
                       .toMSecsSinceEpoch() *
                   1000;
        });
}

void CaptureState::close_rate_window(double now) {
    const double elapsed = now - last_time;
    if (elapsed < least_rate_window_seconds) {
        return;
    }
    // Divided by the time that really passed, since a window closes at the first call after a
    // second: 500000 bytes in 1.25 s read 400000.
    data_rate = static_cast<std::uint64_t>(static_cast<double>(total_bytes - last_bytes) / elapsed);
    // A window can still close after end_connection() with frames of the ended link in it; the
    // flag keeps the rate at 0 then.
    frame_rate = link_ended ? 0 : static_cast<double>(frames - last_frames) / elapsed;
    last_bytes = total_bytes;
    last_frames = frames;
    last_time = now;
}

void CaptureState::close_idle_rate_window() {
    std::lock_guard guard(lock);
    const double now = clock.monotonic_seconds();
    close_rate_window(now);
    // Comes after the close above, which may just have set rates from bytes that arrived early in
    // the window.
    if (now - last_arrival >= least_rate_window_seconds) {
        data_rate = 0;
        frame_rate = 0;
    }
}

void CaptureState::take_frame(const FoundFrame& frame) {
    if (frame.given_up) {
        // Longer than the buffer: never held whole, so neither shown nor counted.
        console_frames.push_back(console_frame(frame, 0));
        return;
    }
    ++frames;
    console_frames.push_back(console_frame(frame, frames));
    broken_frames += frame.fault ? 1 : 0;
    const QByteArray data = to_byte_array(frame.bytes);
    const QString broken =
        frame.fault ? QString::fromStdString(fault_text(*frame.fault)) : QString();
    const double last_byte_time = to_seconds(frame.last_byte_us);
    // From stream offset to buffer position: with 10000 bytes received and 4000 held, the buffer
    // starts at 6000, so a 500-byte frame at 7000 gets start 1000 and end 1499. The unsigned
    // subtraction relies on the frame being held whole.
    const auto start = static_cast<std::size_t>(frame.offset - (total_bytes - raw_data.size()));
    images.push_back({start, start + frame.bytes.size() - 1, frame.bytes.size(), data,
                      arrival_time_of_day(frame), broken, frame.format, frame.width, frame.height,
                      frame.sequence});
    if (images.size() > max_held_images) {
        images.erase(images.begin());
    }
    CountedFrame counted{frames,
                         frame.offset,
                         to_seconds(frame.first_byte_us),
                         last_byte_time,
                         data,
                         broken,
                         frame.format,
                         frame.width,
                         frame.height,
                         frame.sequence,
                         frame.dropped_before};
    // The argument is built before emplace() destroys the old value, so the earlier frame's time
    // can still be read. `counted` is copied here, ahead of the move below.
    newest.emplace(
        NewestFrame{counted, newest ? std::optional(newest->frame.last_byte_time) : std::nullopt});
    if (new_frames_cap == 0) {
        return;
    }
    new_frames.push_back(std::move(counted));
    new_frames_bytes += frame.bytes.size();
    // Told once per filling: filling_told stays set until take_new_frames() or reset(), and
    // ingest() makes the call after unlocking.
    if (!filling_told && new_frames_bytes >= new_frames_filling_at) {
        filling_told = true;
        tell_filling = true;
    }
    // Drops the oldest until the rest fits: at a cap of 10 MB, three frames of 4 MB become two.
    // The newest stays even when it alone is larger than the cap.
    while (new_frames_bytes > new_frames_cap && new_frames.size() > 1) {
        new_frames_bytes -= std::size_t(new_frames.front().data.size());
        new_frames.pop_front();
    }
}

QString CaptureState::arrival_time_of_day(const FoundFrame& frame) const {
    const auto last_byte = std::int64_t(frame.offset + frame.bytes.size() - 1);
    if (arrivals && last_byte >= arrivals_base) {
        return local_time_of_day(arrivals->at(std::uint64_t(last_byte - arrivals_base)));
    }
    return clock.time_of_day(to_seconds(frame.last_byte_us));
}

void CaptureState::keep_new_frames(std::size_t byte_cap, std::size_t filling_at,
                                   std::function<void()> filling) {
    std::lock_guard guard(lock);
    new_frames_cap = byte_cap;
    new_frames_filling_at = filling_at;
    new_frames_filling = std::move(filling);
    if (byte_cap == 0) {
        new_frames.clear();
        new_frames_bytes = 0;
    }
}

std::vector<CountedFrame> CaptureState::take_new_frames() {
    std::lock_guard guard(lock);
    std::vector<CountedFrame> taken(std::make_move_iterator(new_frames.begin()),
                                    std::make_move_iterator(new_frames.end()));
    new_frames.clear();
    new_frames_bytes = 0;
    filling_told = false;
    return taken;
}

void CaptureState::begin_rate_window() {
    std::lock_guard guard(lock);
    restart_rate_window();
}

// Needs `lock` held already, as in begin_connection(). The current totals become the window's
// start, while data_rate keeps its last value until a window closes.
void CaptureState::restart_rate_window() {
    last_bytes = total_bytes;
    last_frames = frames;
    last_time = clock.monotonic_seconds();
    last_arrival = last_time;
    link_ended = false;
}

void CaptureState::begin_connection(std::shared_ptr<const RecordedArrivals> played,
                                    std::optional<Framing> framing) {
    // Made before the lock and before any change, so that a framing that makes this throw leaves
    // the state as it was.
    std::unique_ptr<FrameFinder> made = framing ? make_frame_finder(*framing) : nullptr;
    std::lock_guard guard(lock);
    restart_rate_window();
    arrivals = std::move(played);
    arrivals_base = std::int64_t(total_bytes);
    connection_framing = framing.has_value();
    use_framing(framing.value_or(chosen), std::move(made));
    update_recorded_time();
}

void CaptureState::end_connection() {
    std::lock_guard guard(lock);
    arrivals.reset();
    update_recorded_time();
    frame_rate = 0;
    link_ended = true;
    connection_framing = false;
    use_framing(chosen);
}

CaptureStats CaptureState::stats() const {
    std::lock_guard guard(lock);
    // The finder in use has its own counts alone, so those of the finders before it are added: 3
    // resyncs earlier and 2 now read 5. images.size() is the records held, not the frames
    // received.
    const FinderCounts counts = finder->counts();
    return {total_bytes,
            images.size(),
            data_rate,
            frames,
            frame_rate,
            broken_frames,
            {earlier_counts.resyncs + counts.resyncs, earlier_counts.dropped + counts.dropped}};
}

std::uint64_t CaptureState::buffer_generation() const {
    std::lock_guard guard(lock);
    return generation;
}

double CaptureState::seconds_without_data() const {
    std::lock_guard guard(lock);
    return clock.monotonic_seconds() - last_arrival;
}

QByteArray CaptureState::raw_copy() const {
    std::lock_guard guard(lock);
    return to_byte_array(raw_data.view());
}

BufferCopy CaptureState::buffer_copy() const {
    std::lock_guard guard(lock);
    const auto bytes = raw_data.view();
    return {to_byte_array(bytes), total_bytes - bytes.size()};
}

QByteArray CaptureState::tail_copy(std::size_t count) const {
    std::lock_guard guard(lock);
    const auto bytes = raw_data.view();
    return to_byte_array(bytes.last(std::min(count, bytes.size())));
}

ImageList CaptureState::copy_images() const {
    std::lock_guard guard(lock);
    return images;
}

bool CaptureState::has_images() const {
    std::lock_guard guard(lock);
    return !images.empty();
}

std::uint64_t CaptureState::console_generation() const {
    std::lock_guard guard(lock);
    return console_changes;
}

std::vector<ConsoleLine> CaptureState::console_lines_after(std::uint64_t seen) const {
    make_console_lines();
    std::lock_guard console_guard(console_lock);
    return console.lines_after(seen);
}

ConsoleView CaptureState::console_view(std::uint64_t seen) const {
    make_console_lines();
    std::lock_guard console_guard(console_lock);
    return console.view(seen);
}

void CaptureState::add_sent_line(const QByteArray& bytes) {
    std::lock_guard guard(lock);
    console_news.add_sent(bytes, clock.utc_us(clock.monotonic_seconds()));
    ++console_changes;
}

void CaptureState::remove_image(std::ptrdiff_t index) {
    std::lock_guard guard(lock);
    if (index >= 0 && static_cast<std::size_t>(index) < images.size()) {
        images.erase(images.begin() + index);
    }
}

void CaptureState::reset() {
    std::lock_guard guard(lock);
    // The source goes on where it was: its bytes from here on count from 0.
    arrivals_base -= std::int64_t(total_bytes);
    raw_data.clear();
    images.clear();
    ++generation;
    // Zeroed after the base above has been moved by it: a base of 1000 with 5000 received becomes
    // -4000, so the next byte is source byte 4000.
    total_bytes = 0;
    last_bytes = 0;
    data_rate = 0;
    frames = 0;
    last_frames = 0;
    frame_rate = 0;
    broken_frames = 0;
    finder->reset();
    console_feed.reset();
    // What the console had not made lines of yet is gone with the rest.
    console_news.clear();
    // Lines already made are under console_lock, which may not be taken here, so the console
    // learns of the reset from this item when its news are next applied.
    console_news.add(ConsoleNews::Kind::reset);
    ++console_changes;
    update_recorded_time();
    earlier_counts = {};
    new_frames.clear();
    new_frames_bytes = 0;
    filling_told = false;
    newest.reset();
}

std::optional<NewestFrame> CaptureState::newest_frame() const {
    std::lock_guard guard(lock);
    return newest;
}

void CaptureState::set_framing(const Framing& framing) {
    // Made even when the connection's own framing is in use and this finder will be thrown away:
    // an unusable framing then throws here, before `chosen` changes, and not later in
    // end_connection().
    auto made = make_frame_finder(framing);
    std::lock_guard guard(lock);
    chosen = framing;
    if (!connection_framing) {
        use_framing(framing, std::move(made));
    }
}

void CaptureState::use_framing(const Framing& next, std::unique_ptr<FrameFinder> made) {
    // Keeps the finder, and with it a frame that has arrived in part.
    if (next == in_use) {
        return;
    }
    // Without one made outside the lock: a framing that made one before, so it cannot throw.
    made = made ? std::move(made) : make_frame_finder(next);
    const FinderCounts counts = finder->counts();
    earlier_counts.resyncs += counts.resyncs;
    earlier_counts.dropped += counts.dropped;
    // Starts the new finder at the current stream offset, which take_frame() needs to place its
    // frames in the buffer.
    made->reset(total_bytes);
    finder = std::move(made);
    in_use = next;
}

Framing CaptureState::framing() const {
    std::lock_guard guard(lock);
    return in_use;
}

void CaptureState::set_frames_listener(std::function<void(std::uint64_t count)> listener) {
    std::lock_guard guard(lock);
    frames_listener = std::move(listener);
}
