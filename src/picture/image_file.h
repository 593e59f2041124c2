#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` exactly: into a temporary file in the same folder, which replaces
// `path` only once every byte is written and flushed to disk. On any failure the temporary file
// is removed and `path` is as it was. Throws std::runtime_error with the path and the system's
// reason ("cannot write /x/a.jpg: No space left on device").
void write_file_atomically(const QString& path, const QByteArray& bytes);
