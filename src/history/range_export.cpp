#include "history/range_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cmath>

#include "common/background_jobs.h"
#include "common/byte_view.h"
#include "common/system_error_text.h"
#include "recording/recording_layout.h"
#include "recording/recording_writer.h"

namespace {

// Seconds to whole microseconds, rounded because a difference of doubles can fall just under the
// exact value: 2.0 to 2.0015 gives 1500.
std::int64_t microseconds_after(double start, double time) {
    return static_cast<std::int64_t>(std::llround((time - start) * 1e6));
}

// Removes the files an export of `frames` wrote to `folder`; the first that could not go, with
// the system's reason, or an empty text.
QString remove_export(std::span<const CountedFrame> frames, const QDir& folder) {
    using namespace recording_layout;
    QStringList names{QString::fromLatin1(stream_file), QString::fromLatin1(index_file),
                      QString::fromLatin1(framing_file)};
    for (const CountedFrame& frame : frames) {
        names.push_back(frame_file_name(frame.number, frame.format, frame.width, frame.height));
    }
    QString failure;
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        const QByteArray local_path = QFile::encodeName(path);
        if (::unlink(local_path.constData()) == 0 || !failure.isEmpty()) {
            continue;
        }
        const int reason = errno;
        // A read-only disk refuses to remove also what is not there.
        struct stat status {};
        if (::lstat(local_path.constData(), &status) == 0) {
            failure = QStringLiteral("cannot remove %1: %2").arg(path, system_error_text(reason));
        }
    }
    return failure;
}

// The framing the export's stream.bin is found by: the JPEG markers, or for raw frames all of one
// format and size a sync word before each (the headers that framed them were not kept), so that
// the export plays back.
Framing stream_framing(std::span<const CountedFrame> frames) {
    const CountedFrame& first = frames.front();
    for (const CountedFrame& frame : frames) {
        if (frame.format == FrameFormat::jpeg || frame.format != first.format ||
            frame.width != first.width || frame.height != first.height) {
            return Framing::jpeg;
        }
    }
    Framing framing;
    framing.kind = FramingKind::sync_fixed;
    framing.sync = {0x4F, 0x53, 0x54, 0x52, 0x45, 0x4C, 0x4C, 0x21};  // "OSTRELL!"
    framing.format = first.format;
    framing.width = first.width;
    framing.height = first.height;
    return framing;
}

}  // namespace

RangeExport export_range(std::span<const CountedFrame> frames, const QDir& folder,
                         const QDateTime& began, JobProgress& progress) {
    RangeExport result;
    std::size_t tried = 0;  // frames whose files may be there
    {
        RecordingWriter::Settings settings;
        settings.min_size = 0;
        // The job's own thread is already off the window's.
        settings.files_on_own_thread = false;
        settings.framing = stream_framing(frames);
        RecordingWriter writer(folder, settings,
                               folder.filePath(QString::fromLatin1(recording_layout::stream_file)),
                               began);
        result.failure = writer.open();
        const double start = frames.front().first_byte_time;
        for (; tried < frames.size() && result.failure.isEmpty(); ++tried) {
            if (progress.cancelled()) {
                result.cancelled = true;
                break;
            }
            const CountedFrame& frame = frames[tried];
            result.failure =
                writer.write_frame(frame.number, byte_span(frame.data),
                                   microseconds_after(start, frame.first_byte_time),
                                   microseconds_after(start, frame.last_byte_time), frame.broken,
                                   frame.format, frame.width, frame.height, frame.sequence);
            progress.advance(std::uint64_t(frame.data.size()));
        }
        if (result.failure.isEmpty()) {
            result.failure = writer.finish();
        }
    }
    if (result.failure.isEmpty() && !result.cancelled) {
        result.written = frames.size();
        return result;
    }
    const QString left = remove_export(frames.first(tried), folder);
    if (!left.isEmpty()) {
        result.failure += (result.failure.isEmpty() ? QString() : QStringLiteral("; ")) + left;
    }
    return result;
}

bool holds_recording(const QDir& folder) {
    using namespace recording_layout;
    // Any name frame_file_name() gives.
    const QStringList frame_files{QStringLiteral("frame_*.jpg"), QStringLiteral("frame_*.raw")};
    return folder.exists(QString::fromLatin1(stream_file)) ||
           folder.exists(QString::fromLatin1(index_file)) ||
           folder.exists(QString::fromLatin1(framing_file)) ||
           !folder.entryList(frame_files, QDir::AllEntries | QDir::System | QDir::Hidden).isEmpty();
}
