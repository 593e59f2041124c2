/*
 * Repeats a system call that may take only part of the bytes until none are left, either at the
 * descriptor's own position or at a given offset; empty input succeeds without a call.
 */
#include "recording/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Calls `write_some` until every byte is written.
template <typename WriteSome>
bool write_until_done(std::span<const std::uint8_t> bytes, WriteSome write_some) {
    std::uint64_t done = 0;
    while (!bytes.empty()) {
        const ssize_t written = write_some(bytes, done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A call that returns 0 sets no errno, so EIO stands in for it, and the loop cannot
            // spin without progress.
            errno = written == 0 ? EIO : errno;
            return false;
        }
        // After 300 of 1000 bytes, `done` is 300 and pwrite goes on at offset + 300.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_until_done(bytes, [fd](std::span<const std::uint8_t> rest, std::uint64_t) {
        return ::write(fd, rest.data(), rest.size());
    });
}

bool write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return write_until_done(
        bytes, [fd, offset](std::span<const std::uint8_t> rest, std::uint64_t done) {
            return ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(offset + done));
        });
}
