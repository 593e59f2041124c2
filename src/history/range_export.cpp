#include "history/range_export.h"

#include <QSaveFile>
#include <cmath>

#include "history/frame_history.h"
#include "recording/recording_layout.h"

namespace {

QString write_failure(const QSaveFile& file) {
    return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
}

bool write_all(QSaveFile& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size();
}

std::int64_t microseconds_after(double start, double time) {
    return static_cast<std::int64_t>(std::llround((time - start) * 1e6));
}

}  // namespace

RangeExport export_range(const FrameHistory& history, std::size_t first, std::size_t last,
                         const QDir& folder, const QDateTime& began) {
    using namespace recording_layout;
    RangeExport result;
    QSaveFile stream(folder.filePath(QString::fromLatin1(stream_file)));
    QSaveFile index(folder.filePath(QString::fromLatin1(index_file)));
    if (!stream.open(QIODevice::WriteOnly)) {
        result.failure = write_failure(stream);
        return result;
    }
    if (!index.open(QIODevice::WriteOnly) || !write_all(index, QByteArray(index_header) + '\n')) {
        result.failure = write_failure(index);
        return result;
    }
    const double start = history.at(first).first_byte_time;
    std::uint64_t offset = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const CountedFrame& frame = history.at(i);
        const FrameLine line{frame.number,
                             frame_file_name(frame.number),
                             offset,
                             static_cast<std::uint64_t>(frame.data.size()),
                             microseconds_after(start, frame.first_byte_time),
                             microseconds_after(start, frame.last_byte_time),
                             frame.broken};
        QSaveFile file(folder.filePath(line.file));
        if (!file.open(QIODevice::WriteOnly) || !write_all(file, frame.data) || !file.commit()) {
            result.failure = write_failure(file);
            return result;
        }
        ++result.written;
        if (!write_all(stream, frame.data)) {
            result.failure = write_failure(stream);
            return result;
        }
        if (!write_all(index, (format_frame_line(line, began) + '\n').toUtf8())) {
            result.failure = write_failure(index);
            return result;
        }
        offset += line.size;
    }
    if (!stream.commit()) {
        result.failure = write_failure(stream);
    } else if (!index.commit()) {
        result.failure = write_failure(index);
    }
    return result;
}

bool holds_recording(const QDir& folder) {
    return folder.exists(QString::fromLatin1(recording_layout::stream_file)) ||
           folder.exists(QString::fromLatin1(recording_layout::index_file));
}
