#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The most recent bytes received, at most `cap` of them, oldest first, in one contiguous run.
// Storage holds twice the cap, so dropping old bytes only moves memory once per cap bytes appended.
// It is left unfilled: a device that sends little keeps only the pages its bytes were written to.
class ReceiveBuffer {
public:
    explicit ReceiveBuffer(std::size_t cap);

    // Appends, then drops the oldest bytes beyond the cap.
    void append(std::span<const std::uint8_t> bytes);
    void clear();

    std::span<const std::uint8_t> view() const { return {storage.get() + begin, end - begin}; }
    std::size_t size() const { return end - begin; }

private:
    std::size_t cap;
    std::unique_ptr<std::uint8_t[]> storage;  // 2 * cap bytes once the first come
    std::size_t begin = 0;
    std::size_t end = 0;
};
