#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How fuzz_recording reads its input, a recording folder in one piece; make_fuzz_seeds writes
// its seeds the same way: the length of frames.csv (2 bytes, big-endian), frames.csv, then
// stream.bin, the rest. A length past the input's end takes all of it.
struct RecordingInput {
    std::span<const std::uint8_t> index;
    std::span<const std::uint8_t> stream;
};

inline RecordingInput split_recording_input(std::span<const std::uint8_t> input) {
    if (input.size() < 2) {
        return {{}, input};
    }
    const std::size_t length = std::size_t(input[0]) << 8 | input[1];
    const std::span<const std::uint8_t> rest = input.subspan(2);
    const std::size_t taken = length < rest.size() ? length : rest.size();
    return {rest.first(taken), rest.subspan(taken)};
}
