/*
 * Hands bytes from one thread to another under a mutex, with an eventfd to signal that some wait.
 * push() raises both waiting and held_bytes; take_all() empties only waiting, so bytes taken count
 * against capacity until settle() or drop_all().
 */
#include "capture/send_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

SendQueue::SendQueue() : event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (event_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make an eventfd");
    }
}

SendQueue::~SendQueue() {
    ::close(event_fd);
}

bool SendQueue::push(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return true;  // would leave the descriptor readable with nothing to take
    }
    const std::lock_guard guard(lock);
    // Compares with the room left, so no sum can overflow: with 4194000 held, 304 bytes fit and
    // 305 do not.
    if (bytes.size() > capacity - held_bytes) {
        return false;
    }
    if (waiting.isEmpty()) {
        const std::uint64_t one = 1;
        // Cannot fail short of a counter near 2^64; the descriptor is only ever a flag.
        [[maybe_unused]] const ssize_t ignored = ::write(event_fd, &one, sizeof one);
    }
    waiting += bytes;
    held_bytes += bytes.size();
    return true;
}

QByteArray SendQueue::take_all() {
    const std::lock_guard guard(lock);
    // The read resets the counter under the same lock that empties the queue, so no push can slip
    // between and lose its wake-up.
    if (!waiting.isEmpty()) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(event_fd, &count, sizeof count);
    }
    return std::exchange(waiting, QByteArray());
}

void SendQueue::settle(qsizetype count) {
    const std::lock_guard guard(lock);
    held_bytes -= count;
}

qsizetype SendQueue::drop_all() {
    // Called before locking here, since it takes the same non-recursive mutex.
    take_all();
    const std::lock_guard guard(lock);
    return std::exchange(held_bytes, 0);
}

qsizetype SendQueue::held() const {
    const std::lock_guard guard(lock);
    return held_bytes;
}
