#include "capture_cli/frame_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "capture/recording_layout.h"

namespace {

// Writes all of `bytes` to `fd`; false with errno set when it could not.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

FrameFiles::FrameFiles(const QDir& folder, bool own_thread)
    : own_thread(own_thread),
      folder(folder),
      // Names relative to the folder spare the kernel the walk of the whole path per file.
      folder_fd(
          ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      folder_error(errno),
      ring(own_thread ? queue_bytes : 0) {
    if (folder_fd >= 0) {
        if (::mkdirat(folder_fd, part_folder, 0755) != 0 && errno != EEXIST) {
            folder_error = errno;
        } else {
            part_fd = ::openat(folder_fd, part_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folder_error = errno;
        }
    }
    if (!own_thread) {
        return;
    }
    // The thread inherits a mask that keeps the program's stop signals for the thread that
    // reads, whose waits they must cut short.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        writer = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        failure_text =
            QStringLiteral("cannot start the thread that writes files: %1").arg(error.what());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FrameFiles::~FrameFiles() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    queued_changed.notify_all();
    if (writer.joinable()) {
        writer.join();
    }
    if (part_fd >= 0) {
        ::close(part_fd);
        // Fails, as it should, when a stopped write left a file in it.
        ::unlinkat(folder_fd, part_folder, AT_REMOVEDIR);
    }
    if (folder_fd >= 0) {
        ::close(folder_fd);
    }
}

QString FrameFiles::file_name(std::uint64_t number) {
    return recording_layout::frame_file_name(number);
}

QString FrameFiles::part_file_name(std::uint64_t number) {
    // Not a frame's name even there, for whatever looks for frames in the folders below.
    return file_name(number) + QStringLiteral(".part");
}

std::size_t FrameFiles::free_place(std::size_t size) const {
    if (queue.empty()) {
        return 0;
    }
    // The frames queued lie in [oldest, next_at), or, once wrapped, in [oldest, end) and
    // [0, next_at). The gap before `oldest` is never filled to the last byte, so that
    // next_at == oldest cannot be mistaken for an empty ring.
    const std::size_t oldest = queue.front().at;
    if (next_at > oldest) {
        if (next_at + size <= ring.size()) {
            return next_at;
        }
        return size < oldest ? 0 : queue_bytes;
    }
    return next_at + size < oldest ? next_at : queue_bytes;
}

bool FrameFiles::add(std::span<const std::uint8_t> frame, std::uint64_t number) {
    std::unique_lock lock(mutex);
    if (!own_thread) {
        if (failure_text.isEmpty()) {
            failure_text = write_file(frame, number);
            written_count += failure_text.isEmpty() ? 1 : 0;
        }
        return failure_text.isEmpty();
    }
    std::size_t at = free_place(frame.size());
    if (at == queue_bytes) {
        // Full: wait for half of it, so that the threads take turns in batches rather than
        // waking each other for every frame.
        queued_changed.wait(lock, [&] {
            at = free_place(frame.size());
            return !failure_text.isEmpty() ||
                   (at != queue_bytes && queued_bytes <= queue_bytes / 2);
        });
    }
    if (!failure_text.isEmpty()) {
        return false;
    }
    // Copied unlocked: the writer does not look at this place before the frame is queued.
    lock.unlock();
    std::memcpy(ring.data() + at, frame.data(), frame.size());
    lock.lock();
    // A failure while copying: nothing more is written.
    if (!failure_text.isEmpty()) {
        return false;
    }
    const bool writer_waits = queue.empty();
    queue.push_back({number, at, frame.size()});
    queued_bytes += frame.size();
    next_at = at + frame.size();
    lock.unlock();
    if (writer_waits) {
        queued_changed.notify_all();
    }
    return true;
}

void FrameFiles::wait() {
    std::unique_lock lock(mutex);
    queued_changed.wait(lock, [&] { return queue.empty(); });
}

std::uint64_t FrameFiles::written() const {
    const std::lock_guard lock(mutex);
    return written_count;
}

QString FrameFiles::failure() const {
    const std::lock_guard lock(mutex);
    return failure_text;
}

void FrameFiles::run() {
    std::unique_lock lock(mutex);
    while (true) {
        queued_changed.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) {
            return;
        }
        const Queued next = queue.front();
        lock.unlock();
        QString failure = write_file(std::span(ring).subspan(next.at, next.size), next.number);
        lock.lock();
        if (failure.isEmpty()) {
            ++written_count;
            queued_bytes -= next.size;
            queue.pop_front();
        } else {
            failure_text = std::move(failure);
            queue.clear();
            queued_bytes = 0;
        }
        if (queued_bytes <= queue_bytes / 2) {
            queued_changed.notify_all();
        }
    }
}

QString FrameFiles::write_file(std::span<const std::uint8_t> frame, std::uint64_t number) const {
    const QByteArray name = QFile::encodeName(file_name(number));
    const QByteArray part_name = QFile::encodeName(part_file_name(number));
    int reason = part_fd < 0 ? folder_error : 0;
    const int fd = part_fd < 0 ? -1
                               : ::openat(part_fd, part_name.constData(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (part_fd >= 0 && fd < 0) {
        reason = errno;
    }
    if (fd >= 0) {
        if (!write_all(fd, frame)) {
            reason = errno;
        }
        if (::close(fd) != 0 && reason == 0) {
            reason = errno;
        }
        if (reason == 0 &&
            ::renameat(part_fd, part_name.constData(), folder_fd, name.constData()) != 0) {
            reason = errno;
        }
        if (reason != 0) {
            ::unlinkat(part_fd, part_name.constData(), 0);
        }
    }
    if (reason == 0) {
        return {};
    }
    return QStringLiteral("cannot write %1: %2")
        .arg(folder.filePath(file_name(number)), QString::fromLocal8Bit(std::strerror(reason)));
}
