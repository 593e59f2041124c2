#pragma once

#include <QByteArray>
#include <cstdint>
#include <random>

#include "camsim/camsim_options.h"

// The endless byte streams of the modes that send no frames: garbage, starts and endless. Each
// piece carries on where the last one ended, so the stream's rules hold across pieces too.
class FaultStream {
public:
    // The stream of `options.mode`, one of the three, drawn from `options.seed`. The endless
    // image starts with the header, up to the scan data, of a frame of the options' size and
    // quality without faults; making it needs a QGuiApplication. Throws std::invalid_argument
    // for a mode that sends frames.
    explicit FaultStream(const CamsimOptions& options);

    // The next `count` bytes.
    QByteArray next(qsizetype count);

private:
    unsigned char random_byte();
    unsigned char garbage_byte();
    unsigned char starts_byte();
    unsigned char scan_byte();

    StreamMode mode;
    QByteArray header;
    qsizetype header_sent = 0;
    std::mt19937_64 random;
    std::uint64_t random_bits = 0;
    int random_bytes_left = 0;
    unsigned char last = 0;
    // Where the starts mode is in its current start marker and filler.
    int unit_at = 0;
    int unit_size = 0;
};
