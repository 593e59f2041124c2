/*
 * Keeps the latest bytes contiguous by sliding a [begin, end) range through storage of twice the
 * cap; append() may move or overwrite what an earlier view() showed.
 */
#include "capture/receive_buffer.h"

#include <algorithm>
#include <cstring>

ReceiveBuffer::ReceiveBuffer(std::size_t cap) : cap(cap) {}

void ReceiveBuffer::append(std::span<const std::uint8_t> bytes) {
    if (storage.empty() && !bytes.empty()) {
        storage.resize(2 * cap);
    }
    if (bytes.size() >= cap) {
        std::memcpy(storage.data(), bytes.data() + (bytes.size() - cap), cap);
        begin = 0;
        end = cap;
        return;
    }
    const std::size_t kept_total = std::min(size() + bytes.size(), cap);
    // With cap 100, 80 bytes held and 50 arriving, the 30 oldest go.
    begin += size() + bytes.size() - kept_total;
    // Dropping first guarantees that the rest plus `bytes` fits once moved to the front.
    if (end + bytes.size() > storage.size()) {
        std::memmove(storage.data(), storage.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (!bytes.empty()) {
        std::memcpy(storage.data() + end, bytes.data(), bytes.size());
    }
    end += bytes.size();
}

void ReceiveBuffer::clear() {
    begin = 0;
    end = 0;
}
