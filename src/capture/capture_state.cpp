#include "capture/capture_state.h"

#include <algorithm>
#include <cstring>

#include "capture/clock.h"
#include "common/byte_view.h"
#include "jpeg/jpeg_scanner.h"

namespace {

constexpr double least_rate_window_seconds = 1.0;

// The image's bytes: those of a record already held when it has the same bytes, since the
// reader's every rescan finds the same images again; a fresh copy otherwise.
QByteArray image_bytes(std::span<const std::uint8_t> image, const ImageList& held) {
    for (const ImageInfo& record : held) {
        if (std::size_t(record.data.size()) == image.size() &&
            std::memcmp(record.data.constData(), image.data(), image.size()) == 0) {
            return record.data;
        }
    }
    return to_byte_array(image);
}

}  // namespace

CaptureState::CaptureState(const Clock& clock)
    : clock(clock), last_time(clock.monotonic_seconds()) {}

void CaptureState::ingest(std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    raw_data.append(bytes);
    total_bytes += bytes.size();
    if (!bytes.empty()) {
        ++generation;
    }
    const double now = clock.monotonic_seconds();
    const double elapsed = now - last_time;
    if (elapsed >= least_rate_window_seconds) {
        data_rate =
            static_cast<std::uint64_t>(static_cast<double>(total_bytes - last_bytes) / elapsed);
        last_bytes = total_bytes;
        last_time = now;
    }
    scan_jpeg();
}

void CaptureState::scan_jpeg() {
    const std::vector<ImageSpan> found = find_jpeg_images(raw_data.view());
    if (found.empty()) {
        return;
    }
    // Only the last two can survive the cut to two: the others are not even copied.
    const QString timestamp = clock.time_of_day();
    const std::size_t fresh = std::min(found.size(), max_held_images);
    for (const ImageSpan& image : std::span(found).last(fresh)) {
        QByteArray data = image_bytes(raw_data.view().subspan(image.start, image.size()), images);
        images.push_back({image.start, image.end, image.size(), std::move(data), timestamp});
    }
    if (images.size() > max_held_images) {
        images.erase(images.begin(),
                     images.begin() + static_cast<std::ptrdiff_t>(images.size() - max_held_images));
    }
}

void CaptureState::begin_rate_window() {
    std::lock_guard guard(lock);
    last_bytes = total_bytes;
    last_time = clock.monotonic_seconds();
}

CaptureStats CaptureState::stats() const {
    std::lock_guard guard(lock);
    return {total_bytes, images.size(), data_rate};
}

std::uint64_t CaptureState::buffer_generation() const {
    std::lock_guard guard(lock);
    return generation;
}

QByteArray CaptureState::raw_copy() const {
    std::lock_guard guard(lock);
    return to_byte_array(raw_data.view());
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
    total_bytes = 0;
    last_bytes = 0;
    data_rate = 0;
}
