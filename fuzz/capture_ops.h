#pragma once

#include <cstddef>
#include <cstdint>

// How fuzz_capture_state reads its input, one operation after another; make_fuzz_seeds writes
// its seeds the same way. The first byte of each operation, modulo capture_op_count, picks it:
//   ingest:            op, length (2 bytes, little-endian, low 12 bits), repeat code, the bytes
//   remove_image:      op, index (a signed byte)
//   reset:             op
//   begin_rate_window: op
//   step_clock:        op, tenths of a second
enum class CaptureOp : std::uint8_t { ingest, remove_image, reset, begin_rate_window, step_clock };
inline constexpr std::uint8_t capture_op_count = 5;

inline constexpr std::size_t longest_ingest_chunk = 0x0FFF;
// Repeat codes below this ingest the bytes once; code c from it on ingests them 2^(c - 0xEF)
// times in one read, so that a short input can overflow the buffer's cap.
inline constexpr std::uint8_t first_repeat_code = 0xF0;

inline std::size_t repeat_count(std::uint8_t code) {
    return code < first_repeat_code ? 1 : std::size_t{1} << (code - first_repeat_code + 1);
}
