#pragma once

#include <cstdint>
#include <span>

// Writes all of `bytes` to `fd`, at its position or at `offset`, however many calls the kernel
// takes; false with errno set when it could not.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
bool write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
