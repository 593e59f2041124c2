#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "capture/recorded_arrivals.h"
#include "frames/framing.h"

// Where a link's reader puts what it reads: the window's capture state, or the frame writer of
// the capture program.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // On the link's own thread, before a new reader starts (a connection, or the same source
    // opened again). `arrivals` is given when the source plays a recording whose times are known,
    // `framing` when the source says how its frames are delimited (a recording played back).
    virtual void begin_connection(std::shared_ptr<const RecordedArrivals> arrivals = nullptr,
                                  std::optional<Framing> framing = std::nullopt) {
        static_cast<void>(arrivals);
        static_cast<void>(framing);
    }
    // On the link's own thread, once its reader has ended (a stop, or the source gone).
    virtual void end_connection() {}
    // On the reader thread, once for every pass that has read, with all the bytes of that pass
    // (none, when the read came back empty).
    virtual void ingest(std::span<const std::uint8_t> bytes) = 0;
};
