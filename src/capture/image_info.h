#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

// One captured JPEG. Never changed once made; `data` is implicitly shared, so copies of a record
// (the gallery's, the export's) share its bytes.
struct ImageInfo {
    std::size_t start = 0;  // position of its FF D8 in the buffer when it was found
    std::size_t end = 0;    // position of its last byte then
    std::size_t size = 0;   // end - start + 1
    QByteArray data;        // from FF D8 through FF D9, or up to the next frame's FF D8 when cut
    QString timestamp;      // local time of day its last byte arrived, "HH:MM:SS"
    QString broken;         // why the bytes are not a JPEG's structure; empty when they are
};

using ImageList = std::vector<ImageInfo>;
