/*
 * Keeps the newest bytes contiguous by sliding a window from begin to end through the storage,
 * moving it back to the front only when the next bytes would run past the end.
 */
#include "capture/receive_buffer.h"

#include <algorithm>
#include <cstring>

ReceiveBuffer::ReceiveBuffer(std::size_t cap) : cap(cap) {}

void ReceiveBuffer::append(std::span<const std::uint8_t> bytes) {
    if (!storage && !bytes.empty()) {
        storage = std::make_unique_for_overwrite<std::uint8_t[]>(2 * cap);
    }
    if (bytes.size() >= cap) {
        std::memcpy(storage.get(), bytes.data() + (bytes.size() - cap), cap);
        begin = 0;
        end = cap;
        return;
    }
    const std::size_t kept_total = std::min(size() + bytes.size(), cap);
    // With a cap of 8, 6 bytes held and 5 arriving, kept_total is 8 and begin advances by 3.
    begin += size() + bytes.size() - kept_total;
    if (end + bytes.size() > 2 * cap) {
        std::memmove(storage.get(), storage.get() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (!bytes.empty()) {
        std::memcpy(storage.get() + end, bytes.data(), bytes.size());
    }
    end += bytes.size();
}

void ReceiveBuffer::clear() {
    begin = 0;
    end = 0;
}
