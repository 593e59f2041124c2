#include "recording/recording_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "recording/recording_layout.h"

namespace {

using Point = PlaybackTimeline::Point;

// The times of an index's lines, or why they cannot be trusted.
struct IndexTimes {
    std::vector<Point> times;
    QString warning;
};

QString without_times(const QString& why) {
    return QStringLiteral("%1 %2; the recording plays without its times.")
        .arg(QLatin1String(recording_layout::index_file), why);
}

// The lines of `index` after the header, checked one by one against a stream of `stream_size`
// bytes: each frame lies in the stream, after the frame before it, and came no earlier. Each
// frame's file name and size go to `frames` too, when given.
IndexTimes read_index_times(const QByteArray& index, std::uint64_t stream_size,
                            std::vector<StreamFiles::Piece>* frames = nullptr) {
    QList<QByteArray> lines = index.split('\n');
    // A file that does not end in a line end was cut in its last line.
    const bool cut = !lines.last().isEmpty();
    lines.removeLast();
    if (lines.isEmpty()) {
        return {{}, without_times(QStringLiteral("holds no whole header line"))};
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    if (lines.first() != recording_layout::index_header) {
        return {{}, without_times(QStringLiteral("does not begin with its header line"))};
    }
    IndexTimes read;
    std::uint64_t stream_end = 0;  // past the frame above
    std::int64_t last_us = 0;
    std::optional<std::uint64_t> last_number;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype line_number = i + 1;
        const auto parsed = recording_layout::parse_frame_line(QString::fromUtf8(lines[i]));
        if (const auto* failure = std::get_if<QString>(&parsed)) {
            return {
                {},
                without_times(
                    QStringLiteral("line %1 is not a frame: %2").arg(line_number).arg(*failure))};
        }
        const auto& frame = std::get<recording_layout::FrameLine>(parsed);
        if (frame.size == 0 || frame.offset > stream_size ||
            frame.size > stream_size - frame.offset) {
            return {{},
                    without_times(QStringLiteral("line %1 puts frame %2 past the stream's end, "
                                                 "at %3 bytes")
                                      .arg(line_number)
                                      .arg(frame.number)
                                      .arg(stream_size))};
        }
        if (frame.offset < stream_end || frame.first_byte_us < last_us ||
            (last_number && frame.number <= *last_number)) {
            return {{},
                    without_times(QStringLiteral("line %1 is out of order: frame %2 comes "
                                                 "before the frame above it")
                                      .arg(line_number)
                                      .arg(frame.number))};
        }
        read.times.push_back({frame.offset + 1, frame.first_byte_us});
        read.times.push_back({frame.offset + frame.size, frame.last_byte_us});
        if (frames != nullptr) {
            frames->push_back({frame.file, frame.size});
        }
        stream_end = frame.offset + frame.size;
        last_us = frame.last_byte_us;
        last_number = frame.number;
    }
    if (cut) {
        read.warning = QStringLiteral(
                           "%1 is cut short in line %2: the bytes after the frames above it "
                           "play without their times.")
                           .arg(QLatin1String(recording_layout::index_file))
                           .arg(lines.size() + 1);
    }
    return read;
}

// A folder of frames and frames.csv without stream.bin: its frames laid end to end, each at its
// recorded times. A frame whose file is missing or of another size than its line says is left
// out, and counted in the warning.
std::variant<Recording, QString> read_frames_alone(Recording recording, const QString& no_stream) {
    const QDir folder(recording.path);
    QFile index(folder.filePath(QLatin1String(recording_layout::index_file)));
    if (!index.open(QIODevice::ReadOnly)) {
        return no_stream;
    }
    std::vector<StreamFiles::Piece> named;
    const IndexTimes read = read_index_times(index.readAll(), UINT64_MAX, &named);
    if (read.times.empty()) {
        return no_stream + QStringLiteral(", and %1 names no frame to play")
                               .arg(QLatin1String(recording_layout::index_file));
    }
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Only a file in the folder itself.
        const QFileInfo file(folder.filePath(named[i].path));
        if (named[i].path.contains(u'/') || !file.isFile() ||
            std::uint64_t(file.size()) != named[i].size) {
            ++left_out;
            continue;
        }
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
    QStringList warnings;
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

std::variant<Recording, QString> read_recording(const QString& chosen) {
    const QFileInfo given_file(chosen);
    if (!given_file.exists()) {
        return chosen + QStringLiteral(": no such file or folder");
    }
    // A recording's own files stand for its folder.
    const bool recording_file =
        given_file.isFile() &&
        (given_file.fileName() == QLatin1String(recording_layout::stream_file) ||
         given_file.fileName() == QLatin1String(recording_layout::index_file)) &&
        given_file.dir().exists(QLatin1String(recording_layout::index_file));
    const QString path = recording_file ? given_file.path() : chosen;
    const QFileInfo given(path);
    Recording recording;
    recording.path = path;
    recording.name = QFileInfo(QDir::cleanPath(given.absoluteFilePath())).fileName();
    const bool folder = given.isDir();
    recording.stream_path =
        folder ? QDir(path).filePath(QLatin1String(recording_layout::stream_file)) : path;
    const QFileInfo stream(recording.stream_path);
    if (folder && !stream.exists()) {
        const QString no_stream = path + QStringLiteral(": the folder holds no %1")
                                             .arg(QLatin1String(recording_layout::stream_file));
        if (!QDir(path).exists(QLatin1String(recording_layout::index_file))) {
            return no_stream;
        }
        return read_frames_alone(std::move(recording), no_stream);
    }
    if (!stream.isFile()) {
        return recording.stream_path + QStringLiteral(": not a file");
    }
    QFile stream_file(recording.stream_path);
    if (!stream_file.open(QIODevice::ReadOnly)) {
        return recording.stream_path + QStringLiteral(": ") + stream_file.errorString();
    }
    recording.stream_size = static_cast<std::uint64_t>(stream_file.size());
    if (recording.stream_size == 0) {
        return recording.stream_path + QStringLiteral(": the stream is empty");
    }
    recording.pieces = {{recording.stream_path, recording.stream_size}};
    if (!folder) {
        return recording;
    }
    QFile index(QDir(path).filePath(QLatin1String(recording_layout::index_file)));
    if (!index.exists()) {
        recording.warning = without_times(QStringLiteral("is missing"));
    } else if (!index.open(QIODevice::ReadOnly)) {
        recording.warning = without_times(QStringLiteral("cannot be read: ") + index.errorString());
    } else {
        IndexTimes read = read_index_times(index.readAll(), recording.stream_size);
        recording.times = std::move(read.times);
        recording.warning = read.warning;
    }
    if (!recording.warning.isEmpty()) {
        recording.warning = path + QStringLiteral(": ") + recording.warning;
    }
    return recording;
}
