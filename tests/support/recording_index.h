#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <variant>

#include "recording/recording_layout.h"
#include "support/file_contents.h"

// The lines of a recording folder's frames.csv after its header, read back; none when the header
// is not the index's, the last line is not whole or a line does not read as a frame's.
inline QList<recording_layout::FrameLine> index_lines(const QString& folder) {
    const QList<QByteArray> lines =
        file_contents(QDir(folder).filePath(recording_layout::index_file)).split('\n');
    QList<recording_layout::FrameLine> read;
    if (lines.first() != recording_layout::index_header || !lines.last().isEmpty()) {
        return {};
    }
    for (const QByteArray& line : lines.mid(1, lines.size() - 2)) {
        const auto parsed = recording_layout::parse_frame_line(QString::fromUtf8(line));
        const auto* frame = std::get_if<recording_layout::FrameLine>(&parsed);
        if (frame == nullptr) {
            return {};
        }
        read << *frame;
    }
    return read;
}
