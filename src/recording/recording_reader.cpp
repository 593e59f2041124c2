/*
 * Turns a chosen path into a Recording: read_recording() settles whether it stands for a folder or
 * a bare stream, then has read_index_times() split frames.csv into lines that IndexLines checks
 * and turns into times. A folder without stream.bin goes through read_frames_alone() instead,
 * which builds a stream from the frame files. Trouble with the times becomes a warning and the
 * recording still plays, while trouble with the bytes themselves is returned as the reason.
 * RecordingReadJob runs this in the background, sharing one JobProgress between a reading and its
 * owner for both cancelling and the progress figure.
 */
#include "recording/recording_reader.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/regular_file.h"
#include "recording/recording_layout.h"

namespace {

using Point = PlaybackTimeline::Point;

// The times of an index's lines, or why they cannot be trusted.
struct IndexTimes {
    // Two for a frame, its first byte's and its last byte's, so frame i of the index has entries 2
    // * i and 2 * i + 1; read_frames_alone() counts on this.
    std::vector<Point> times;
    QString warning;
    QDateTime began;
};

// Names the index but not its folder: the callers put the recording's path in front.
QString without_times(const QString& why) {
    return QStringLiteral("%1 %2; the recording plays without its times.")
        .arg(QLatin1String(recording_layout::index_file), why);
}

QString too_long(std::uint64_t line_number) {
    return QStringLiteral("line %1 is longer than %2 bytes")
        .arg(line_number)
        .arg(longest_index_line);
}

// Takes an index's lines one by one, each checked against a stream of `stream_size` bytes: each
// frame lies in the stream, after the frame before it, and came no earlier. Each frame's file
// name and size go to `frames` too, when given.
class IndexLines {
public:
    IndexLines(std::uint64_t stream_size, std::vector<StreamFiles::Piece>* frames)
        : stream_size(stream_size), frames(frames) {}

    // Takes line `number` (from 1, without its line end); false, with the warning set, when the
    // index cannot be trusted from there on.
    bool take(std::string_view line, std::uint64_t number) {
        // An index saved with CR LF line ends reads the same as one with LF alone.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Asked again after the CR is gone: read_index_times() lets through one byte more than the
        // limit, so 4096 bytes and a CR pass, while 4097 bytes without one end here.
        if (line.size() > longest_index_line) {
            return fail(too_long(number));
        }
        // The header yields no times. Its form need not be kept, since parse_frame_line() takes
        // lines of either form; fail() returns false, so a wrong header both sets the warning and
        // ends the reading.
        if (number == 1) {
            return recording_layout::index_form(
                       QString::fromUtf8(line.data(), qsizetype(line.size())))
                       .has_value() ||
                   fail(QStringLiteral("does not begin with its header line"));
        }
        const auto parsed = recording_layout::parse_frame_line(
            QString::fromUtf8(line.data(), qsizetype(line.size())));
        if (const auto* failure = std::get_if<QString>(&parsed)) {
            return fail(QStringLiteral("line %1 is not a frame: %2").arg(number).arg(*failure));
        }
        const auto& frame = std::get<recording_layout::FrameLine>(parsed);
        // The offset is compared first so that the subtraction cannot wrap, and offset + size is
        // not formed before it is known to fit. In a stream of 1000 bytes, a frame at 900 may have
        // 100 bytes but not 101.
        if (frame.size == 0 || frame.offset > stream_size ||
            frame.size > stream_size - frame.offset) {
            return fail(QStringLiteral("line %1 puts frame %2 past the stream's end, at %3 bytes")
                            .arg(number)
                            .arg(frame.number)
                            .arg(stream_size));
        }
        // A frame may start right where the one above ended, or later, leaving a gap, and may
        // share its time; its number must be higher, though numbers may be skipped. The first
        // frame is held against offset 0 and time 0 and may have any number.
        if (frame.offset < stream_end || frame.first_byte_us < last_us ||
            (last_number && frame.number <= *last_number)) {
            return fail(QStringLiteral("line %1 is out of order: frame %2 comes before the "
                                       "frame above it")
                            .arg(number)
                            .arg(frame.number));
        }
        // The first frame alone sets the beginning; the later times count from the same moment.
        if (!last_number) {
            read.began = recording_layout::recording_began(
                QString::fromUtf8(line.data(), qsizetype(line.size())));
        }
        // By its first byte's time, the bytes through that one had come.
        read.times.push_back({frame.offset + 1, frame.first_byte_us});
        // A point counts the bytes that had come by its time: a frame at offset 100 with 50 bytes
        // gives 101 and 150. With a single byte both points have the same count.
        read.times.push_back({frame.offset + frame.size, frame.last_byte_us});
        // Pushed together with the two times, so that the names and the times stay in step.
        if (frames != nullptr) {
            frames->push_back({frame.file, frame.size});
        }
        stream_end = frame.offset + frame.size;
        last_us = frame.last_byte_us;
        last_number = frame.number;
        return true;
    }

    // Drops the times already taken as well, since one bad line puts the whole index in doubt.
    // Returns false so that take() can return it directly. `frames` keeps what it has: its reader
    // must look at the times first.
    bool fail(const QString& why) {
        read = {{}, without_times(why), {}};
        return false;
    }

    // The result so far. read_index_times() also sets its warning directly where the times are to
    // be kept.
    IndexTimes read;

private:
    const std::uint64_t stream_size;
    std::vector<StreamFiles::Piece>* const frames;
    std::uint64_t stream_end = 0;  // past the frame above
    // The arrival of the last byte of the frame above, against which the next frame's first byte
    // is compared.
    std::int64_t last_us = 0;
    std::optional<std::uint64_t> last_number;
};

// Reads the index open at `fd` in pieces, a line at a time: what is held is one piece, one line
// and the times.
IndexTimes read_index_times(int fd, std::uint64_t stream_size, JobProgress* progress,
                            std::vector<StreamFiles::Piece>* frames = nullptr) {
    IndexLines lines(stream_size, frames);
    std::string line;
    std::uint64_t number = 1;  // of the line being read
    char piece[64 * 1024];
    for (;;) {
        // Looked at before each piece, so a cancelled reading ends within one piece. The empty
        // result has no warning and looks like an index without frames: the caller has to ask
        // `progress` which it was.
        if (progress != nullptr && progress->cancelled()) {
            return {};
        }
        const ssize_t got = ::read(fd, piece, sizeof piece);
        // A signal came before any byte was read; nothing is lost by reading again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            lines.fail(QStringLiteral("cannot be read: ") + qt_error_string(errno));
            return lines.read;
        }
        if (got == 0) {
            break;
        }
        if (progress != nullptr) {
            progress->advance(std::uint64_t(got));
        }
        const char* from = piece;
        const char* const end = piece + got;
        // A piece may hold many lines, or a part of one. A line that runs past the piece stays in
        // `line` and is completed from the next one.
        while (from < end) {
            const auto* line_end =
                static_cast<const char*>(std::memchr(from, '\n', std::size_t(end - from)));
            const auto length = std::size_t((line_end != nullptr ? line_end : end) - from);
            // One more for a CR before the line end.
            if (line.size() + length > longest_index_line + 1) {
                lines.fail(too_long(number));
                return lines.read;
            }
            line.append(from, length);
            if (line_end == nullptr) {
                break;
            }
            if (!lines.take(line, number)) {
                return lines.read;
            }
            line.clear();
            ++number;
            from = line_end + 1;
        }
    }
    // Still 1 when no line end was found: the file is empty, or its header was cut. A header with
    // nothing after it passes, giving neither times nor a warning.
    if (number == 1) {
        lines.fail(QStringLiteral("holds no whole header line"));
    } else if (!line.empty()) {
        // A file that does not end in a line end was cut in its last line.
        lines.read.warning = QStringLiteral(
                                 "%1 is cut short in line %2: the bytes after the frames above "
                                 "it play without their times.")
                                 .arg(QLatin1String(recording_layout::index_file))
                                 .arg(number);
    }
    return lines.read;
}

// A folder of frames and frames.csv without stream.bin: its frames laid end to end, each at its
// recorded times. A frame whose file is missing or of another size than its line says is left
// out, and counted in the warning.
std::variant<Recording, QString> read_frames_alone(Recording recording, const QString& no_stream,
                                                   JobProgress* progress) {
    // Relies on `recording` coming with its framing set and its stream_size still 0, as that size
    // is summed up below.
    const QDir folder(recording.path);
    const Framing& framing = *recording.framing;
    if (framing.kind == FramingKind::header || framing.format != FrameFormat::jpeg) {
        return no_stream + QStringLiteral(", and its raw frames are found only in it");
    }
    // Its frames are the JPEGs alone, without the sync words and lengths before them.
    recording.framing = Framing::jpeg;
    const RegularFile index(folder.filePath(QLatin1String(recording_layout::index_file)));
    if (!index.failure().isEmpty()) {
        return no_stream;
    }
    if (progress != nullptr) {
        progress->set_total(index.size());
    }
    std::vector<StreamFiles::Piece> named;
    // There is no stream to hold the frames against, so the largest size stands in: a frame is
    // refused for its place only when its offset and size together pass 64 bits.
    const IndexTimes read = read_index_times(index.descriptor(), UINT64_MAX, progress, &named);
    // Also so for an index that failed a check or a reading that was cancelled; `named` may hold
    // frames even then, so this comes before it is used.
    if (read.times.empty()) {
        return no_stream + QStringLiteral(", and %1 names no frame to play")
                               .arg(QLatin1String(recording_layout::index_file));
    }
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Only a file in the folder itself.
        const QFileInfo file(folder.filePath(named[i].path));
        // The size must match because the new offsets are summed from the sizes in the index: a
        // longer or shorter file would shift the frames after it.
        if (named[i].path.contains(u'/') || !file.isFile() ||
            std::uint64_t(file.size()) != named[i].size) {
            ++left_out;
            continue;
        }
        // The offsets in the index count bytes that were not kept, so new ones are given. Frames
        // of 100 and 50 bytes get the points 1 and 100, then 101 and 150, wherever they lay
        // before. A frame left out takes no room, but the others keep their times, so its pause
        // remains.
        const std::uint64_t at = recording.stream_size;
        recording.pieces.push_back({file.filePath(), named[i].size});
        recording.times.push_back({at + 1, read.times[2 * i].us});
        recording.times.push_back({at + named[i].size, read.times[2 * i + 1].us});
        recording.stream_size += named[i].size;
    }
    if (recording.pieces.empty()) {
        return no_stream + QStringLiteral(", and none of the frames its %1 names")
                               .arg(QLatin1String(recording_layout::index_file));
    }
    recording.stream_path = recording.path;
    recording.began = read.began;
    QStringList warnings;
    // Both warnings can apply at once: some files gone, and the index cut in its last line.
    if (left_out > 0) {
        warnings << QStringLiteral(
                        "%1 of the frames %2 names are missing or not the size it "
                        "gives; the others play without them.")
                        .arg(left_out)
                        .arg(QLatin1String(recording_layout::index_file));
    }
    if (!read.warning.isEmpty()) {
        warnings << read.warning;
    }
    if (!warnings.isEmpty()) {
        recording.warning = recording.path + QStringLiteral(": ") + warnings.join(u' ');
    }
    return recording;
}

}  // namespace

std::variant<Recording, QString> read_recording(const QString& chosen, JobProgress* progress) {
    const QFileInfo given_file(chosen);
    if (!given_file.exists()) {
        return chosen + QStringLiteral(": no such file or folder");
    }
    // A recording's own files stand for its folder, whatever they are.
    const bool recording_file =
        !given_file.isDir() &&
        (given_file.fileName() == QLatin1String(recording_layout::stream_file) ||
         given_file.fileName() == QLatin1String(recording_layout::index_file)) &&
        given_file.dir().exists(QLatin1String(recording_layout::index_file));
    // A stream.bin without frames.csv beside it is not widened to its folder: it is read as a bare
    // stream, without times or framing.
    const QString path = recording_file ? given_file.path() : chosen;
    const QFileInfo given(path);
    Recording recording;
    recording.path = path;
    // Cleaned first because a path ending in a slash has an empty file name: "/data/run/" gives
    // "run".
    recording.name = QFileInfo(QDir::cleanPath(given.absoluteFilePath())).fileName();
    const bool folder = given.isDir();
    if (folder) {
        auto framing = recording_layout::read_folder_framing(QDir(path));
        if (const auto* failure = std::get_if<QString>(&framing)) {
            return *failure;
        }
        recording.framing = std::get<Framing>(framing);
    }
    recording.stream_path =
        folder ? QDir(path).filePath(QLatin1String(recording_layout::stream_file)) : path;
    // Asked before the stream is opened, so that a stream.bin that exists but cannot be read is
    // reported as such and the single frames do not take its place.
    if (folder && !QFileInfo::exists(recording.stream_path)) {
        const QString no_stream = path + QStringLiteral(": the folder holds no %1")
                                             .arg(QLatin1String(recording_layout::stream_file));
        if (!QDir(path).exists(QLatin1String(recording_layout::index_file))) {
            return no_stream;
        }
        return read_frames_alone(std::move(recording), no_stream, progress);
    }
    const RegularFile stream(recording.stream_path);
    if (!stream.failure().isEmpty()) {
        return recording.stream_path + QStringLiteral(": ") + stream.failure();
    }
    // Taken once: the piece to play and the check of frames.csv both use this size, even if the
    // file grows meanwhile.
    recording.stream_size = stream.size();
    if (recording.stream_size == 0) {
        return recording.stream_path + QStringLiteral(": the stream is empty");
    }
    recording.pieces = {{recording.stream_path, recording.stream_size}};
    if (!folder) {
        return recording;
    }
    const QString index_path = QDir(path).filePath(QLatin1String(recording_layout::index_file));
    // From here on a failure costs the times and not the recording, as the stream can be played
    // without them.
    if (!QFileInfo(index_path).exists()) {
        recording.warning = without_times(QStringLiteral("is missing"));
    } else if (const RegularFile index(index_path); !index.failure().isEmpty()) {
        recording.warning = without_times(QStringLiteral("cannot be read: ") + index.failure());
    } else {
        if (progress != nullptr) {
            progress->set_total(index.size());
        }
        IndexTimes read = read_index_times(index.descriptor(), recording.stream_size, progress);
        recording.times = std::move(read.times);
        recording.warning = read.warning;
        recording.began = read.began;
    }
    if (!recording.warning.isEmpty()) {
        recording.warning = path + QStringLiteral(": ") + recording.warning;
    }
    return recording;
}

RecordingReadJob::RecordingReadJob(std::function<void(Result)> on_result)
    : on_result(std::move(on_result)) {}

// Cancels first, so that a reading under way can stop early; `jobs`, declared last, is then the
// first member destroyed, while `progress` and `on_result` still exist.
RecordingReadJob::~RecordingReadJob() {
    progress->cancel();
}

void RecordingReadJob::start(const QString& path) {
    cancel();
    // A new one for each reading: the one before stays cancelled, and its reading may still be
    // looking at it.
    progress = std::make_shared<JobProgress>();
    // Both functions hold their own share of this reading's progress, so the pointer given to
    // read_recording() stays valid after the member is replaced, and the result is dropped by this
    // reading's cancellation, not a later one's.
    jobs.start(
        "read_recording",
        [path, progress = progress] { return read_recording(path, progress.get()); },
        [this, progress = progress](Result result) {
            if (!progress->cancelled()) {
                on_result(std::move(result));
            }
        });
}

void RecordingReadJob::cancel() {
    progress->cancel();
    jobs.drop_started();
}

int RecordingReadJob::per_mille() const {
    const std::uint64_t total = progress->total();
    // Gives 0 while there is no total, as for a bare stream, instead of dividing by it. The count
    // is capped because the index can grow while it is read; 2500 of 10000 bytes give 250.
    return total == 0 ? 0 : int(std::min<std::uint64_t>(progress->done(), total) * 1000 / total);
}
