#pragma once

#include <QDateTime>
#include <cstdint>

// When the bytes a played recording delivers arrived while it was recorded, so that what is found
// in them carries the recorded time rather than the playback's. Never changed once made: the
// link's thread makes it and the reader's thread reads it.
class RecordedArrivals {
public:
    virtual ~RecordedArrivals() = default;
    // The wall-clock time (UTC) the byte at `source_byte` of what the source delivers (from 0)
    // arrived.
    virtual QDateTime at(std::uint64_t source_byte) const = 0;
};
