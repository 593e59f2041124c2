/*
 * Writes a recording folder from either of two sources: feed() takes raw bytes and searches them
 * for frames, write_frame() takes frames already found. Both open the files at first use and write
 * to the stream before handing the frame and its index line to `files`. A failure to write the
 * stream or the frame files is kept and stops further writing, and untold_failure() reports it to
 * the caller once. finish() waits for `files` and gives a failure that came late.
 */
#include "recording/recording_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/system_error_text.h"
#include "jpeg/frame_check.h"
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
      folder(folder),
      finder(make_frame_finder(settings.framing)),
      files(folder, settings.files_on_own_thread) {}

RecordingWriter::~RecordingWriter() {
    if (stream_fd >= 0) {
        ::close(stream_fd);
    }
}

// The stream and the framing file are touched only when the step before succeeded.
QString RecordingWriter::open() {
    // An earlier run's files are gone on to when appending, so that its offsets stay true.
    QString failure = files.open(settings.numbers_after > 0);
    if (failure.isEmpty()) {
        failure = open_stream();
    }
    if (failure.isEmpty()) {
        failure = write_framing_file();
    }
    // The caller gets this failure now, so untold_failure() must not give it again.
    failure_told = !failure.isEmpty();
    return failure;
}

QString RecordingWriter::open_stream() {
    // Without a stream file the index still needs offsets; they go on from the count in the
    // settings.
    if (stream_path.isEmpty()) {
        stream_base = settings.offsets_after;
        return {};
    }
    const bool append = settings.numbers_after > 0;
    stream_fd = ::open(QFile::encodeName(stream_path).constData(),
                       O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    struct stat status {};
    if (stream_fd < 0 || ::fstat(stream_fd, &status) != 0) {
        stream_failure = write_failure(stream_path, errno);
    }
    // The bytes already there are added to this run's offsets: after 5000 bytes of an earlier run,
    // a frame found at 20 is indexed at 5020. A stream just truncated gives 0.
    stream_base = stream_failure.isEmpty() ? static_cast<std::uint64_t>(status.st_size) : 0;
    return stream_failure;
}

QString RecordingWriter::write_framing_file() {
    const QString path = folder.filePath(QLatin1String(recording_layout::framing_file));
    if (settings.numbers_after > 0) {
        // An earlier run's frames are read by its framing: this run's must be found by it too.
        const auto earlier = recording_layout::read_folder_framing(folder);
        if (const auto* failure = std::get_if<QString>(&earlier)) {
            return *failure;
        }
        const Framing& framing = std::get<Framing>(earlier);
        if (framing != settings.framing) {
            return QStringLiteral("the recording in %1 is framed as %2, not as %3")
                .arg(folder.path(), QString::fromStdString(framing_text(framing)),
                     QString::fromStdString(framing_text(settings.framing)));
        }
    }
    if (settings.framing == Framing::jpeg) {
        // The JPEG markers are what a folder without the file says; one left by an earlier
        // recording in the folder would say otherwise.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            return write_failure(path, errno);
        }
        return {};
    }
    // QSaveFile puts the new text in place only at commit(), so a failed write leaves a framing
    // file already there as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(recording_layout::framing_file_text(settings.framing)) < 0 || !file.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return {};
}

QString RecordingWriter::deleted_file() const {
    QString deleted;
    struct stat status {};
    // Writing to a file whose last name was removed still succeeds, so no write error would show
    // it; a link count of 0 on the open descriptor does.
    if (stream_fd >= 0 && ::fstat(stream_fd, &status) == 0 && status.st_nlink == 0) {
        deleted = stream_path;
    } else {
        deleted = files.deleted_index();
    }
    return deleted.isEmpty()
               ? QString()
               : QStringLiteral("%1 was deleted while it was being written").arg(deleted);
}

void RecordingWriter::drop_pending() {
    // The count goes along because a found frame's offset is added to stream_base, and so must
    // keep counting from this run's first byte.
    finder->reset(counts.bytes);
}

QString RecordingWriter::feed(std::span<const std::uint8_t> bytes, std::int64_t arrival_us) {
    if (!files.is_open()) {
        if (QString failure = open(); !failure.isEmpty()) {
            return failure;
        }
    }
    // Counted even after a failure, when the bytes are neither written nor searched.
    counts.bytes += bytes.size();
    if (!stream_failure.isEmpty() || !files.failure().isEmpty()) {
        return untold_failure();
    }
    // Written before it is searched: every frame's bytes are in the stream file by its line.
    if (stream_fd >= 0 && !write_all(stream_fd, bytes)) {
        stream_failure = write_failure(stream_path, errno);
        return untold_failure();
    }
    QString failure;
    // One call can find several frames. After one fails, or once done() holds, the rest are passed
    // over without being counted.
    finder->feed(bytes, arrival_us, [&](const FoundFrame& frame) {
        if (failure.isEmpty() && !done()) {
            failure = take(frame);
        }
    });
    return failure.isEmpty() ? untold_failure() : failure;
}

// Returns an empty text also for a frame it leaves out. A frame given up or too small is still
// counted as found.
QString RecordingWriter::take(const FoundFrame& frame) {
    ++counts.found;
    if (frame.given_up) {
        ++counts.too_large;
        return {};
    }
    if (frame.format == FrameFormat::jpeg && frame.bytes.size() < settings.min_size) {
        ++counts.too_small;
        return {};
    }
    // The function is asked by number of bytes come, as in the timeline: a frame at 100 with 50
    // bytes asks for 101 and 150. These count this run's bytes, without stream_base.
    const std::int64_t first_byte_us =
        settings.time_of_bytes ? settings.time_of_bytes(frame.offset + 1) : frame.first_byte_us;
    const std::int64_t last_byte_us =
        settings.time_of_bytes ? settings.time_of_bytes(frame.offset + frame.bytes.size())
                               : frame.last_byte_us;
    // Called for broken frames too, before they may be skipped, and before a number is used up; a
    // failure here keeps the frame from being written.
    if (settings.on_frame) {
        if (QString failure = settings.on_frame(frame, last_byte_us); !failure.isEmpty()) {
            return failure;
        }
    }
    // Counted as broken even when skipped. A skipped frame takes no number, so the numbers of this
    // run's files have no gaps from it.
    if (frame.fault) {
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
    const QString file =
        recording_layout::frame_file_name(number, frame.format, frame.width, frame.height);
    // Filled by position: the order must stay that of FrameLine's fields, several of which have
    // the same type and would swap silently.
    const recording_layout::FrameLine line{
        number,
        file,
        stream_base + frame.offset,
        frame.bytes.size(),
        first_byte_us,
        last_byte_us,
        frame.fault ? QString::fromStdString(fault_text(*frame.fault)) : QString(),
        frame.format,
        frame.width,
        frame.height,
        frame.sequence,
    };
    // The line is written in the form the index has, so one continued in the old form stays in it.
    if (!files.add(
            frame.bytes, number,
            (recording_layout::format_frame_line(line, began, files.index_form()) + u'\n').toUtf8(),
            file)) {
        return untold_failure();
    }
    return settings.on_file ? settings.on_file(frame, file) : QString();
}

// The caller chooses the number and has decided that the frame is wanted: neither the size limit
// nor the skipping of broken frames applies here, and counts.found is left alone.
QString RecordingWriter::write_frame(std::uint64_t number, std::span<const std::uint8_t> frame,
                                     std::int64_t first_byte_us, std::int64_t last_byte_us,
                                     const QString& broken, FrameFormat format, std::uint32_t width,
                                     std::uint32_t height, std::optional<std::uint64_t> sequence) {
    if (!files.is_open()) {
        if (QString failure = open(); !failure.isEmpty()) {
            return failure;
        }
    }
    if (!stream_failure.isEmpty() || !files.failure().isEmpty()) {
        return untold_failure();
    }
    // A sync word's framing puts its word before each frame, so that the stream is found by it.
    const std::span<const std::uint8_t> sync = settings.framing.kind == FramingKind::sync_fixed
                                                   ? std::span(settings.framing.sync)
                                                   : std::span<const std::uint8_t>();
    if (stream_fd >= 0 && !(write_all(stream_fd, sync) && write_all(stream_fd, frame))) {
        stream_failure = write_failure(stream_path, errno);
        return untold_failure();
    }
    // The sync word is counted before the offset is taken, so the index points at the frame
    // itself. With 1000 bytes before and a word of 2, a frame of 600 bytes is at 1002 and the
    // count ends at 1602, stream_base aside.
    counts.bytes += sync.size();
    const std::uint64_t offset = stream_base + counts.bytes;
    counts.bytes += frame.size();
    counts.broken += broken.isEmpty() ? 0 : 1;
    recording_layout::FrameLine line;
    line.number = number;
    line.file = recording_layout::frame_file_name(number, format, width, height);
    line.offset = offset;
    line.size = frame.size();
    line.first_byte_us = first_byte_us;
    line.last_byte_us = last_byte_us;
    line.broken = broken;
    line.format = format;
    line.width = width;
    line.height = height;
    line.sequence = sequence;
    // The result can be ignored because untold_failure() asks `files` for its failure.
    files.add(
        frame, number,
        (recording_layout::format_frame_line(line, began, files.index_form()) + u'\n').toUtf8(),
        line.file);
    return untold_failure();
}

QString RecordingWriter::finish() {
    // Waiting comes first: a write still under way could fail after the question was asked.
    files.wait();
    return untold_failure();
}

CaptureCounts RecordingWriter::progress() const {
    // A copy, completed with the figures that `files` and the finder keep themselves.
    CaptureCounts now = counts;
    now.written = files.written();
    now.dropped = finder->counts().dropped;
    now.resyncs = finder->counts().resyncs;
    return now;
}

QString RecordingWriter::untold_failure() {
    if (failure_told) {
        return {};
    }
    // The stream's failure goes first when both have one; the other is then not told. While there
    // is none, failure_told stays false and a later failure still gets out.
    QString failure = stream_failure.isEmpty() ? files.failure() : stream_failure;
    failure_told = !failure.isEmpty();
    return failure;
}
