#include "capture_cli/frame_writer.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jpeg/frame_check.h"
#include "jpeg/jpeg_scanner.h"

FrameWriter::FrameWriter(const QDir& folder, const Settings& settings)
    : folder(folder), settings(settings) {}

QString FrameWriter::file_name(std::uint64_t number) {
    return QStringLiteral("frame_%1.jpg").arg(number, 6, 10, QLatin1Char('0'));
}

QString FrameWriter::feed(std::span<const std::uint8_t> bytes) {
    counts.bytes += bytes.size();
    // In pieces well below the cap, so that a start marker older than the cap is gone before
    // the scan can pair it with a later end, however large the reads.
    for (std::size_t at = 0; at < bytes.size() && !done(); at += piece_size) {
        if (QString failure =
                feed_piece(bytes.subspan(at, std::min(piece_size, bytes.size() - at)));
            !failure.isEmpty()) {
            return failure;
        }
    }
    return {};
}

QString FrameWriter::feed_piece(std::span<const std::uint8_t> bytes) {
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    std::size_t consumed = 0;
    for (const ImageSpan& image : find_jpeg_images(pending)) {
        consumed = image.end + 1;
        if (QString failure = take(std::span(pending).subspan(image.start, image.size()));
            !failure.isEmpty()) {
            return failure;
        }
        if (done()) {
            break;
        }
    }
    consumed = std::max(consumed, pending.size() > buffer_cap ? pending.size() - buffer_cap : 0);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
    return {};
}

QString FrameWriter::take(std::span<const std::uint8_t> frame) {
    if (frame.size() < settings.min_size) {
        ++counts.too_small;
        return {};
    }
    // Found whole only when one read brought most of it: leave it out however the bytes came.
    if (frame.size() > buffer_cap) {
        ++counts.too_large;
        return {};
    }
    if (check_frame(frame)) {
        ++counts.broken;
        if (settings.skip_broken) {
            return {};
        }
    }
    // A temporary name, then a rename: a stopped run leaves whole frames only. Without the
    // flush to disk of QSaveFile, which cost 4 ms a frame, 100 times the time of the rest.
    const QString path = folder.filePath(file_name(counts.written + 1));
    QFile file(folder.filePath(QStringLiteral(".part-") + file_name(counts.written + 1)));
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(reinterpret_cast<const char*>(frame.data()),
                   static_cast<qint64>(frame.size())) == static_cast<qint64>(frame.size()) &&
        file.flush();
    if (!written || std::rename(QFile::encodeName(file.fileName()).constData(),
                                QFile::encodeName(path).constData()) != 0) {
        const QString reason =
            written ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        file.remove();
        return QStringLiteral("cannot write %1: %2").arg(path, reason);
    }
    ++counts.written;
    return {};
}
