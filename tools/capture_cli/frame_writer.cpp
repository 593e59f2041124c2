#include "capture_cli/frame_writer.h"

#include "jpeg/frame_check.h"
#include "jpeg/jpeg_markers.h"
#include "jpeg/jpeg_scanner.h"

FrameWriter::FrameWriter(const QDir& folder, const Settings& settings)
    : settings(settings), files(folder, settings.files_on_own_thread) {}

void FrameWriter::drop_pending() {
    pending.clear();
    open_start = false;
    search_at = 0;
    overlong = false;
}

QString FrameWriter::feed(std::span<const std::uint8_t> bytes) {
    counts.bytes += bytes.size();
    if (QString failure = untold_failure(); !failure.isEmpty()) {
        return failure;
    }
    // In pieces well below the cap, so that a start marker older than the cap is gone before
    // the search can pair it with a later end, however large the reads.
    for (std::size_t at = 0; at < bytes.size() && !done(); at += piece_size) {
        if (QString failure =
                feed_piece(bytes.subspan(at, std::min(piece_size, bytes.size() - at)));
            !failure.isEmpty()) {
            return failure;
        }
    }
    return {};
}

QString FrameWriter::feed_piece(std::span<const std::uint8_t> piece) {
    // A frame that began in an earlier piece is joined to this one; otherwise the piece is
    // searched where it lies, without a copy.
    std::span<const std::uint8_t> bytes = piece;
    if (!pending.empty()) {
        pending.insert(pending.end(), piece.begin(), piece.end());
        bytes = pending;
    }
    std::size_t at = pending.empty() ? 0 : search_at;
    std::optional<std::size_t> start;
    if (open_start) {
        start = 0;
    }
    const std::size_t n = bytes.size();
    while (!done()) {
        if (!start) {
            const std::size_t next_start =
                find_byte_pair(bytes, at, jpeg_marker::prefix, jpeg_marker::start_of_image);
            if (overlong) {
                const std::size_t end =
                    find_byte_pair(bytes, at, jpeg_marker::prefix, jpeg_marker::end_of_image);
                if (end < next_start) {
                    ++counts.too_large;
                    overlong = false;
                    at = end + 2;
                    continue;
                }
                overlong = next_start >= n;  // no end yet, and no start: still waiting
            }
            if (next_start >= n) {
                break;
            }
            start = next_start;
            at = next_start + 2;
        }
        const std::size_t end = find_byte_pair(bytes, std::max(at, *start + 2), jpeg_marker::prefix,
                                               jpeg_marker::end_of_image);
        if (end >= n) {
            break;
        }
        const ImageSpan image{*start, end + 1};
        start.reset();
        at = end + 2;
        if (is_jpeg_image(bytes, image)) {
            if (QString failure = take(bytes.subspan(image.start, image.size()));
                !failure.isEmpty()) {
                return failure;
            }
        }
    }
    keep_rest(bytes, at, start);
    return {};
}

void FrameWriter::keep_rest(std::span<const std::uint8_t> bytes, std::size_t at,
                            std::optional<std::size_t> start) {
    const std::size_t n = bytes.size();
    // The last byte has not been looked at as the first of a pair.
    std::size_t keep_from = std::max(at, n > 0 ? n - 1 : 0);
    if (start) {
        keep_from = *start;
    }
    open_start = start.has_value() && !done();
    if (n - keep_from > buffer_cap) {
        // The window forgets a start marker older than its mebibyte: search the rest again.
        keep_from = n - buffer_cap;
        open_start = false;
        overlong = true;
    }
    search_at = open_start ? n - 1 - keep_from : 0;
    if (done()) {
        keep_from = n;
    }
    if (bytes.data() == pending.data()) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(keep_from));
    } else {
        pending.assign(bytes.begin() + static_cast<std::ptrdiff_t>(keep_from), bytes.end());
    }
}

QString FrameWriter::take(std::span<const std::uint8_t> frame) {
    if (frame.size() < settings.min_size) {
        ++counts.too_small;
        return {};
    }
    // Found whole only when one piece brought its end before the cap dropped its start.
    if (frame.size() > buffer_cap) {
        ++counts.too_large;
        return {};
    }
    const bool broken = check_frame(frame).has_value();
    if (settings.on_frame) {
        if (QString failure = settings.on_frame(frame, broken); !failure.isEmpty()) {
            return failure;
        }
    }
    if (broken) {
        ++counts.broken;
        if (settings.skip_broken) {
            return {};
        }
    }
    ++numbered;
    if (!files.add(frame, settings.numbers_after + numbered)) {
        return untold_failure();
    }
    return {};
}

QString FrameWriter::finish() {
    files.wait();
    return untold_failure();
}

CaptureCounts FrameWriter::progress() const {
    CaptureCounts now = counts;
    now.written = files.written();
    return now;
}

QString FrameWriter::untold_failure() {
    if (failure_told) {
        return {};
    }
    QString failure = files.failure();
    failure_told = !failure.isEmpty();
    return failure;
}
