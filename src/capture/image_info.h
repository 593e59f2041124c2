#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "frames/frame_format.h"

// One captured frame: a JPEG, or raw pixels of a framing that says their format and size. Never
// changed once made; `data` is implicitly shared, so copies of a record (the gallery's, the
// export's) share its bytes.
struct ImageInfo {
    std::size_t start = 0;  // position of its FF D8 in the buffer when it was found
    std::size_t end = 0;    // position of its last byte then
    std::size_t size = 0;   // end - start + 1
    QByteArray data;        // a JPEG from FF D8 through FF D9 (or up to the next frame's FF D8
                            // when cut), or a raw frame's pixels
    QString timestamp;      // local time of day its last byte arrived, "HH:MM:SS"
    QString broken;         // why the bytes are not a JPEG's structure; empty when they are
    FrameFormat format = FrameFormat::jpeg;
    std::uint32_t width = 0;  // of a raw frame; 0 for a JPEG, whose header says it
    std::uint32_t height = 0;
    std::optional<std::uint64_t> sequence{};  // the device's number, for framings that carry one
};

using ImageList = std::vector<ImageInfo>;
