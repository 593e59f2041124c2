#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The most recent bytes received, at most `cap` of them, oldest first, in one contiguous run.
// Storage holds twice the cap, so dropping old bytes only moves memory once per cap bytes appended.
class ReceiveBuffer {
public:
    explicit ReceiveBuffer(std::size_t cap);

    // Appends, then drops the oldest bytes beyond the cap.
    void append(std::span<const std::uint8_t> bytes);
    void clear();

    std::span<const std::uint8_t> view() const { return {storage.data() + begin, end - begin}; }
    std::size_t size() const { return end - begin; }

private:
    std::size_t cap;
    std::vector<std::uint8_t> storage;
    std::size_t begin = 0;
    std::size_t end = 0;
};
