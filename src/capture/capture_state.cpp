#include "capture/capture_state.h"

#include "capture/byte_view.h"
#include "capture/clock.h"
#include "jpeg/jpeg_scanner.h"

namespace {

constexpr double least_rate_window_seconds = 1.0;

}  // namespace

CaptureState::CaptureState(const Clock& clock)
    : clock(clock), last_time(clock.monotonic_seconds()) {}

void CaptureState::ingest(std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    raw_data.append(bytes);
    total_bytes += bytes.size();
    const double now = clock.monotonic_seconds();
    const double elapsed = now - last_time;
    if (elapsed >= least_rate_window_seconds) {
        data_rate =
            static_cast<std::uint64_t>(static_cast<double>(total_bytes - last_bytes) / elapsed);
        last_bytes = total_bytes;
        last_time = now;
    }
    scan_jpeg(raw_data.view(), images, clock);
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
    total_bytes = 0;
    last_bytes = 0;
    data_rate = 0;
}
