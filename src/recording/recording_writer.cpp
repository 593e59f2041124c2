#include "recording/recording_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/system_error_text.h"
#include "jpeg/frame_check.h"
#include "jpeg/jpeg_markers.h"
#include "jpeg/jpeg_scanner.h"
#include "recording/recording_layout.h"
#include "recording/write_all.h"

namespace {

QString write_failure(const QString& path, int reason) {
    return QStringLiteral("cannot write %1: %2").arg(path, system_error_text(reason));
}

}  // namespace

RecordingWriter::RecordingWriter(const QDir& folder, const Settings& settings,
                                 const QString& stream_path, const QDateTime& began)
    : settings(settings),
      stream_path(stream_path),
      began(began),
      files(folder, settings.files_on_own_thread) {}

RecordingWriter::~RecordingWriter() {
    if (stream_fd >= 0) {
        ::close(stream_fd);
    }
}

QString RecordingWriter::open() {
    // An earlier run's files are gone on to when appending, so that its offsets stay true.
    QString failure = files.open(settings.numbers_after > 0);
    if (failure.isEmpty()) {
        failure = open_stream();
    }
    failure_told = !failure.isEmpty();
    return failure;
}

QString RecordingWriter::open_stream() {
    if (stream_path.isEmpty()) {
        return {};
    }
    const bool append = settings.numbers_after > 0;
    stream_fd = ::open(QFile::encodeName(stream_path).constData(),
                       O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    struct stat status {};
    if (stream_fd < 0 || ::fstat(stream_fd, &status) != 0) {
        stream_failure = write_failure(stream_path, errno);
    }
    stream_base = stream_failure.isEmpty() ? static_cast<std::uint64_t>(status.st_size) : 0;
    return stream_failure;
}

void RecordingWriter::drop_pending() {
    pending.clear();
    pending_at = counts.bytes;
    open_start = false;
    search_at = 0;
    overlong = false;
}

QString RecordingWriter::feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us) {
    if (!files.is_open()) {
        if (QString failure = open(); !failure.isEmpty()) {
            return failure;
        }
    }
    const std::uint64_t at = counts.bytes;
    counts.bytes += bytes.size();
    if (!stream_failure.isEmpty() || !files.failure().isEmpty()) {
        return untold_failure();
    }
    // Written before it is searched: every frame's bytes are in the stream file by its line.
    if (stream_fd >= 0 && !write_all(stream_fd, bytes)) {
        stream_failure = write_failure(stream_path, errno);
        return untold_failure();
    }
    if (!bytes.empty()) {
        arrivals.push_back({counts.bytes, arrival_us});
    }
    // In pieces well below the cap, so that a start marker older than the cap is gone before
    // the search can pair it with a later end, however large the reads.
    for (std::size_t from = 0; from < bytes.size() && !done(); from += piece_size) {
        if (QString failure = feed_piece(
                bytes.subspan(from, std::min(piece_size, bytes.size() - from)), at + from);
            !failure.isEmpty()) {
            return failure;
        }
    }
    while (!arrivals.empty() && arrivals.front().end <= pending_at) {
        arrivals.pop_front();
    }
    return untold_failure();
}

QString RecordingWriter::feed_piece(std::span<const std::uint8_t> piece, std::uint64_t piece_at) {
    // A frame that began in an earlier piece is joined to this one; otherwise the piece is
    // searched where it lies, without a copy.
    std::span<const std::uint8_t> bytes = piece;
    std::uint64_t bytes_at = piece_at;
    if (!pending.empty()) {
        bytes_at = pending_at;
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
            if (QString failure =
                    take(bytes.subspan(image.start, image.size()), bytes_at + image.start);
                !failure.isEmpty()) {
                return failure;
            }
        }
    }
    keep_rest(bytes, bytes_at, at, start);
    return {};
}

void RecordingWriter::keep_rest(std::span<const std::uint8_t> bytes, std::uint64_t bytes_at,
                                std::size_t at, std::optional<std::size_t> start) {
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
    pending_at = bytes_at + keep_from;
    if (bytes.data() == pending.data()) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(keep_from));
    } else {
        pending.assign(bytes.begin() + static_cast<std::ptrdiff_t>(keep_from), bytes.end());
    }
}

QString RecordingWriter::take(std::span<const std::uint8_t> frame, std::uint64_t offset) {
    if (frame.size() < settings.min_size) {
        ++counts.too_small;
        return {};
    }
    // Found whole only when one piece brought its end before the cap dropped its start.
    if (frame.size() > buffer_cap) {
        ++counts.too_large;
        return {};
    }
    const std::optional<FrameFault> fault = check_frame(frame);
    if (settings.on_frame) {
        if (QString failure =
                settings.on_frame(frame, fault.has_value(), arrival_of(offset + frame.size() - 1));
            !failure.isEmpty()) {
            return failure;
        }
    }
    if (fault) {
        ++counts.broken;
        if (settings.skip_broken) {
            return {};
        }
    }
    if (settings.numbers_after + numbered == std::numeric_limits<std::uint64_t>::max()) {
        // The next number would wrap to 0, and a later run overwrite that frame.
        return QStringLiteral("no frame number is left after %1")
            .arg(FrameFiles::file_name(settings.numbers_after + numbered));
    }
    ++numbered;
    const std::uint64_t number = settings.numbers_after + numbered;
    const recording_layout::FrameLine line{
        number,
        FrameFiles::file_name(number),
        stream_base + offset,
        frame.size(),
        arrival_of(offset),
        arrival_of(offset + frame.size() - 1),
        fault ? QString::fromStdString(fault_text(*fault)) : QString(),
    };
    if (!files.add(frame, number,
                   (recording_layout::format_frame_line(line, began) + u'\n').toUtf8())) {
        return untold_failure();
    }
    return {};
}

std::int64_t RecordingWriter::arrival_of(std::uint64_t position) const {
    const auto feed =
        std::upper_bound(arrivals.begin(), arrivals.end(), position,
                         [](std::uint64_t at, const Arrival& arrival) { return at < arrival.end; });
    return feed != arrivals.end() ? feed->us : arrivals.back().us;
}

QString RecordingWriter::write_frame(std::uint64_t number, std::span<const std::uint8_t> frame,
                                     std::int64_t first_byte_us, std::int64_t last_byte_us,
                                     const QString& broken) {
    if (!files.is_open()) {
        if (QString failure = open(); !failure.isEmpty()) {
            return failure;
        }
    }
    if (!stream_failure.isEmpty() || !files.failure().isEmpty()) {
        return untold_failure();
    }
    const std::uint64_t offset = stream_base + counts.bytes;
    if (stream_fd >= 0 && !write_all(stream_fd, frame)) {
        stream_failure = write_failure(stream_path, errno);
        return untold_failure();
    }
    counts.bytes += frame.size();
    counts.broken += broken.isEmpty() ? 0 : 1;
    const recording_layout::FrameLine line{
        number, FrameFiles::file_name(number), offset, frame.size(), first_byte_us, last_byte_us,
        broken};
    files.add(frame, number, (recording_layout::format_frame_line(line, began) + u'\n').toUtf8());
    return untold_failure();
}

QString RecordingWriter::finish() {
    files.wait();
    return untold_failure();
}

CaptureCounts RecordingWriter::progress() const {
    CaptureCounts now = counts;
    now.written = files.written();
    return now;
}

QString RecordingWriter::untold_failure() {
    if (failure_told) {
        return {};
    }
    QString failure = stream_failure.isEmpty() ? files.failure() : stream_failure;
    failure_told = !failure.isEmpty();
    return failure;
}
