/*
 * Turns a stream of bytes into counted frames, rates and a short list of recent images. An ingest
 * appends to a bounded buffer, notes when the bytes came, rescans the whole buffer and then closes
 * the rate window if it is due. Places in the buffer become stream positions by adding total_bytes
 * minus the buffer's length, so they stay comparable while old bytes are cut away. One mutex
 * guards the state; scan_jpeg, arrival_time and keep_new_frame run with it already held by ingest
 * and must not lock it again, since std::mutex is not recursive.
 */
#include "capture/capture_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "capture/clock.h"
#include "common/byte_view.h"
#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"

namespace {

constexpr double least_rate_window_seconds = 1.0;

// A frame's structural verdict, once it has been checked.
using Verdict = std::optional<std::optional<FrameFault>>;

// A record of `image`: its bytes and verdict are those of a record already held when it has
// the same bytes, since the reader's every rescan finds the same images again; fresh otherwise,
// with `verdict` when the frame was checked already.
ImageInfo make_record(const ImageSpan& span, std::span<const std::uint8_t> image,
                      const ImageList& held, const QString& timestamp, const Verdict& verdict) {
    for (const ImageInfo& record : held) {
        // The sizes are compared first, so the bytes are read only for a record of equal length.
        if (std::size_t(record.data.size()) == image.size() &&
            std::memcmp(record.data.constData(), image.data(), image.size()) == 0) {
            // Positions and time are those of this scan; the byte array is shared with the held
            // record, not copied.
            return {span.start, span.end, span.size(), record.data, timestamp, record.broken};
        }
    }
    // An unset outer optional means the frame was not checked in this pass; a set one holding an
    // empty fault means it was checked and is sound.
    const std::optional<FrameFault> fault = verdict ? *verdict : check_frame(image);
    const QString broken = fault ? QString::fromStdString(fault_text(*fault)) : QString();
    return {span.start, span.end, span.size(), to_byte_array(image), timestamp, broken};
}

}  // namespace

CaptureState::CaptureState(const Clock& clock)
    : clock(clock), last_time(clock.monotonic_seconds()), last_arrival(last_time) {}

void CaptureState::ingest(std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    raw_data.append(bytes);
    total_bytes += bytes.size();
    const double now = clock.monotonic_seconds();
    // An empty read is no arrival, so seconds_without_data goes on growing, yet the rate window
    // below can still close and the rates of a silent link fall to 0.
    if (!bytes.empty()) {
        ++generation;
        last_arrival = now;
    }
    const double elapsed = now - last_time;
    if (new_frames_cap > 0 && !bytes.empty()) {
        arrivals.push_back({total_bytes, now});
        const std::uint64_t buffer_start = total_bytes - raw_data.view().size();
        // A read that ended at or before the buffer's start has no byte left in it: with 1500
        // bytes received and 1000 held the start is 500, so an end of 500 goes and 501 stays. The
        // entry just added ends at total_bytes, which stops the loop.
        while (arrivals.front().end <= buffer_start) {
            arrivals.pop_front();
        }
    }
    // The images first, so that the frames of this read count in the window it closes.
    scan_jpeg();
    // Dividing by the real length keeps late windows right: 4096 bytes and 30 frames in 2 seconds
    // give 2048 and 15. The least length also rules out a division by zero.
    if (elapsed >= least_rate_window_seconds) {
        data_rate =
            static_cast<std::uint64_t>(static_cast<double>(total_bytes - last_bytes) / elapsed);
        frame_rate = static_cast<double>(frames - last_frames) / elapsed;
        last_bytes = total_bytes;
        last_frames = frames;
        last_time = now;
    }
}

void CaptureState::scan_jpeg() {
    const std::span<const std::uint8_t> buffer = raw_data.view();
    find_jpeg_images(buffer, found);
    if (found.empty()) {
        return;
    }
    const std::uint64_t buffer_start = total_bytes - buffer.size();
    // Only the last two can survive the cut to two: the others are not even copied.
    const std::size_t fresh = std::min(found.size(), max_held_images);
    const std::size_t first_fresh = found.size() - fresh;
    // The verdicts of the frames counted here that become records: each frame is checked once.
    std::array<Verdict, max_held_images> verdicts;
    for (std::size_t k = 0; k < found.size(); ++k) {
        const ImageSpan& image = found[k];
        // Compares stream positions, since buffer positions shift with each cut. With the buffer
        // starting at 1000, an image at 20 to 119 sets counted_until to 1120; once the start has
        // moved to 1020 it is found at 0, still position 1020, and is skipped.
        if (buffer_start + image.start >= counted_until) {
            const std::optional<FrameFault> fault =
                check_frame(buffer.subspan(image.start, image.size()));
            ++frames;
            broken_frames += fault ? 1 : 0;
            counted_until = buffer_start + image.end + 1;
            if (new_frames_cap > 0) {
                keep_new_frame(buffer_start + image.start, buffer.subspan(image.start, image.size()),
                               fault);
            }
            // Slot 0 belongs to the first image that becomes a record: with five found,
            // first_fresh is 3 and images 3 and 4 fill slots 0 and 1.
            if (k >= first_fresh) {
                verdicts[k - first_fresh] = fault;
            }
        }
    }
    const QString timestamp = clock.time_of_day();
    for (std::size_t k = first_fresh; k < found.size(); ++k) {
        const ImageSpan& image = found[k];
        // The new record is complete before push_back can move the list it was compared with.
        images.push_back(make_record(image, buffer.subspan(image.start, image.size()), images,
                                     timestamp, verdicts[k - first_fresh]));
    }
    // The oldest go from the front: a list of A, B that gains A, B from a rescan keeps the later
    // pair, with the new positions and time.
    if (images.size() > max_held_images) {
        images.erase(images.begin(),
                     images.begin() + static_cast<std::ptrdiff_t>(images.size() - max_held_images));
    }
}

double CaptureState::arrival_time(std::uint64_t position) const {
    // Finds the first read whose end lies beyond the position. With reads ending at 100 and 250,
    // byte 99 came with the first and byte 100 with the second.
    const auto read = std::upper_bound(
        arrivals.begin(), arrivals.end(), position,
        [](std::uint64_t at, const Arrival& arrival) { return at < arrival.end; });
    if (read != arrivals.end()) {
        return read->time;
    }
    return arrivals.empty() ? clock.monotonic_seconds() : arrivals.back().time;
}

void CaptureState::keep_new_frame(std::uint64_t offset, std::span<const std::uint8_t> frame,
                                  const std::optional<FrameFault>& fault) {
    // The caller has already raised `frames`, so the first frame gets number 1. The last byte is
    // at offset + size - 1; one further could belong to a later read.
    new_frames.push_back({frames, offset, arrival_time(offset),
                          arrival_time(offset + frame.size() - 1), to_byte_array(frame),
                          fault ? QString::fromStdString(fault_text(*fault)) : QString()});
    new_frames_bytes += frame.size();
    // The newest frame stays even when it alone exceeds the cap. With a cap of 100, a second frame
    // of 60 bytes makes 120, and the first is dropped.
    while (new_frames_bytes > new_frames_cap && new_frames.size() > 1) {
        new_frames_bytes -= std::size_t(new_frames.front().data.size());
        new_frames.pop_front();
    }
}

void CaptureState::keep_new_frames(std::size_t byte_cap) {
    std::lock_guard guard(lock);
    // A lower cap that is not 0 takes effect when the next frame is kept; frames held already stay
    // until then.
    new_frames_cap = byte_cap;
    if (byte_cap == 0) {
        new_frames.clear();
        new_frames_bytes = 0;
        arrivals.clear();
    }
}

std::vector<CountedFrame> CaptureState::take_new_frames() {
    std::lock_guard guard(lock);
    std::vector<CountedFrame> taken(std::make_move_iterator(new_frames.begin()),
                                    std::make_move_iterator(new_frames.end()));
    // The entries were moved from and must go, together with their byte count, or the cap would
    // count bytes that are no longer here.
    new_frames.clear();
    new_frames_bytes = 0;
    return taken;
}

void CaptureState::begin_rate_window() {
    std::lock_guard guard(lock);
    // The totals go on; only their marks move up, so the next window counts nothing from before
    // this call.
    last_bytes = total_bytes;
    last_frames = frames;
    last_time = clock.monotonic_seconds();
    last_arrival = last_time;
}

void CaptureState::end_connection() {
    std::lock_guard guard(lock);
    frame_rate = 0;
}

CaptureStats CaptureState::stats() const {
    std::lock_guard guard(lock);
    return {total_bytes, images.size(), data_rate, frames, frame_rate, broken_frames};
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

QByteArray CaptureState::tail_copy(std::size_t count) const {
    std::lock_guard guard(lock);
    const auto bytes = raw_data.view();
    // last() requires a count within the view, hence the min.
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

void CaptureState::remove_image(std::ptrdiff_t index) {
    std::lock_guard guard(lock);
    if (index >= 0 && static_cast<std::size_t>(index) < images.size()) {
        images.erase(images.begin() + index);
    }
}

void CaptureState::reset() {
    std::lock_guard guard(lock);
    raw_data.clear();
    images.clear();
    ++generation;
    // The totals and their marks must fall together: a mark left above its total would make the
    // unsigned difference in ingest wrap round.
    total_bytes = 0;
    last_bytes = 0;
    data_rate = 0;
    frames = 0;
    last_frames = 0;
    frame_rate = 0;
    broken_frames = 0;
    // Stream positions start again from 0, so an old mark would keep new frames from being counted
    // until the stream had passed it.
    counted_until = 0;
    arrivals.clear();
    new_frames.clear();
    new_frames_bytes = 0;
}
