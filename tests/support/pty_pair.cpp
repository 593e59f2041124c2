/*
 * Opens a terminal pair, keeps only the master descriptor and the slave's path, and writes to the
 * master until it is closed.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

PtyPair::PtyPair(Writes writes) {
    int slave_fd = -1;
    char name[256] = {};
    if (openpty(&master_fd, &slave_fd, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // The program opens the slave by path; the master keeps the pair alive.
    ::close(slave_fd);
    slave_path = QString::fromLocal8Bit(name);
    if (writes == Writes::non_blocking) {
        ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    }
}

PtyPair::~PtyPair() {
    unplug();
}

bool PtyPair::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(master_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Bytes before `done` have already gone out, so false can follow a partial write.
        if (n <= 0) {
            return false;
        }
        // A write may be short: if 4 of 10 bytes go, the next starts at 4 with 6 left.
        done += n;
    }
    return true;
}

void PtyPair::unplug() {
    if (master_fd >= 0) {
        ::close(master_fd);
        // Keeps the destructor, after an earlier unplug(), from closing a descriptor number since
        // reused.
        master_fd = -1;
    }
}
