#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

// One captured JPEG. Never changed once made; `data` is implicitly shared, so copies of a record
// (the gallery's, the export's) share its bytes.
struct ImageInfo {
    std::size_t start = 0;  // position of the FF of FF D8 in the buffer at the scan that made it
    std::size_t end = 0;    // position of the D9 of FF D9 at that scan
    std::size_t size = 0;   // end - start + 1
    QByteArray data;        // the bytes FF D8 ... FF D9, both ends included
    QString timestamp;      // local time of day of that scan, "HH:MM:SS"
    QString broken;         // why the bytes are not a JPEG's structure; empty when they are
};

using ImageList = std::vector<ImageInfo>;
