/*
 * Hands a link's connections and bytes both to the window's sink and to the recorder attached at
 * that moment, if there is one.
 */
#include "recording/recording_tap.h"

#include <utility>

#include "recording/recorder.h"

void RecordingTap::begin_connection(std::shared_ptr<const RecordedArrivals> arrivals,
                                    std::optional<Framing> framing) {
    sink.begin_connection(std::move(arrivals), std::move(framing));
    const std::lock_guard lock(mutex);
    if (recorder != nullptr) {
        recorder->begin_connection();
    }
}

void RecordingTap::ingest(std::span<const std::uint8_t> bytes) {
    {
        const std::lock_guard lock(mutex);
        if (recorder != nullptr) {
            recorder->ingest(bytes);
        }
    }
    // Outside the lock, so that attach() waits for the recorder's share of a read and not the
    // sink's.
    sink.ingest(bytes);
}

void RecordingTap::attach(Recorder* next) {
    const std::lock_guard lock(mutex);
    recorder = next;
}
