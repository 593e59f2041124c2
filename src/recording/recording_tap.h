#pragma once

#include <mutex>

#include "capture/byte_sink.h"

class Recorder;

// The sink a link reads into: every byte goes on to `sink` (the window's capture state) and,
// while a recording runs, to its recorder too, so that the recording misses nothing the window
// takes in.
class RecordingTap final : public ByteSink {
public:
    explicit RecordingTap(ByteSink& sink) : sink(sink) {}

    void begin_connection(std::shared_ptr<const RecordedArrivals> arrivals = nullptr,
                          std::optional<Framing> framing = std::nullopt) override;
    void end_connection() override { sink.end_connection(); }
    void ingest(std::span<const std::uint8_t> bytes) override;
    // Records into `recorder` from the next read on, or into none; returns once no read uses
    // the recorder before it.
    void attach(Recorder* recorder);

private:
    ByteSink& sink;
    std::mutex mutex;
    Recorder* recorder = nullptr;
};
