#include "recording/frame_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/system_error_text.h"
#include "recording/recording_layout.h"
#include "recording/write_all.h"

FrameFiles::FrameFiles(const QDir& folder, bool own_thread)
    : own_thread(own_thread), folder(folder), ring(own_thread ? queue_bytes : 0) {}

QString FrameFiles::open(bool append_index) {
    opened = true;
    // Names relative to the folder spare the kernel the walk of the whole path per file.
    folder_fd =
        ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folder_error = errno;
    if (folder_fd >= 0) {
        if (::mkdirat(folder_fd, part_folder, 0755) != 0 && errno != EEXIST) {
            folder_error = errno;
        } else {
            part_fd = ::openat(folder_fd, part_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folder_error = errno;
        }
    }
    QString failure;
    if (part_fd < 0) {
        failure = QStringLiteral("cannot write to the folder %1: %2")
                      .arg(folder.path(), system_error_text(folder_error));
    } else {
        failure = open_index(append_index);
    }
    if (failure.isEmpty() && own_thread) {
        failure = start_thread();
    }
    const std::lock_guard lock(mutex);
    failure_text = failure;
    return failure;
}

QString FrameFiles::open_index(bool append_index) {
    index_fd = ::openat(folder_fd, recording_layout::index_file,
                        O_WRONLY | O_CREAT | O_CLOEXEC | (append_index ? 0 : O_TRUNC), 0644);
    struct stat status {};
    int reason = index_fd < 0 ? errno : 0;
    if (reason == 0 && ::fstat(index_fd, &status) != 0) {
        reason = errno;
    }
    index_size = reason == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    if (reason == 0 && index_size == 0) {
        const QByteArray header = QByteArray(recording_layout::index_header) + '\n';
        reason = append_line(header);
    } else if (reason == 0) {
        form = existing_index_form();
    }
    if (reason == 0) {
        return {};
    }
    return QStringLiteral("cannot write %1: %2")
        .arg(folder.filePath(recording_layout::index_file), system_error_text(reason));
}

recording_layout::IndexForm FrameFiles::existing_index_form() const {
    // Only the old header says the old form; anything else goes on in the current one.
    QByteArray start(qsizetype(sizeof recording_layout::old_index_header) + 1, '\0');
    const int read_fd = ::openat(folder_fd, recording_layout::index_file, O_RDONLY | O_CLOEXEC);
    const ssize_t got = read_fd >= 0 ? ::pread(read_fd, start.data(), start.size(), 0) : -1;
    if (read_fd >= 0) {
        ::close(read_fd);
    }
    start.truncate(std::max<qsizetype>(got, 0));
    QByteArray header = start.left(start.indexOf('\n'));
    if (header.endsWith('\r')) {
        header.chop(1);
    }
    return recording_layout::index_form(QString::fromLatin1(header))
        .value_or(recording_layout::IndexForm::with_formats);
}

int FrameFiles::append_line(const QByteArray& line) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.constData()),
                                 static_cast<std::size_t>(line.size()));
    if (!write_all_at(index_fd, bytes, index_size)) {
        const int reason = errno;
        // A line cut short goes, so that the index ends on a whole line.
        return ::ftruncate(index_fd, static_cast<off_t>(index_size)) == 0 ? reason : errno;
    }
    index_size += bytes.size();
    return 0;
}

QString FrameFiles::start_thread() {
    // The thread inherits a mask that keeps the program's stop signals for the thread that
    // reads, whose waits they must cut short.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    QString failure;
    try {
        writer = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        failure = QStringLiteral("cannot start the thread that writes files: %1").arg(error.what());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return failure;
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
    if (index_fd >= 0) {
        ::close(index_fd);
    }
    if (folder_fd >= 0) {
        ::close(folder_fd);
    }
}

QString FrameFiles::deleted_index() const {
    struct stat status {};
    if (index_fd < 0 || ::fstat(index_fd, &status) != 0 || status.st_nlink > 0) {
        return {};
    }
    return folder.filePath(recording_layout::index_file);
}

QString FrameFiles::file_name(std::uint64_t number) {
    return recording_layout::frame_file_name(number);
}

QString FrameFiles::part_file_name(const QString& file) {
    // Not a frame's name even there, for whatever looks for frames in the folders below.
    return file + QStringLiteral(".part");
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

bool FrameFiles::add(std::span<const std::uint8_t> frame, std::uint64_t number,
                     QByteArray index_line, QString name) {
    if (name.isEmpty()) {
        name = file_name(number);
    }
    std::unique_lock lock(mutex);
    if (!own_thread) {
        if (failure_text.isEmpty()) {
            failure_text = write_file(frame, name, index_line);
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
    queue.push_back({std::move(name), at, frame.size(), std::move(index_line)});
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
        QString failure =
            write_file(std::span(ring).subspan(next.at, next.size), next.name, next.index_line);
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

QString FrameFiles::write_file(std::span<const std::uint8_t> frame, const QString& file,
                               const QByteArray& index_line) {
    const QByteArray name = QFile::encodeName(file);
    const QByteArray part_name = QFile::encodeName(part_file_name(file));
    QString failed_file = file;
    const int fd =
        ::openat(part_fd, part_name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int reason = fd < 0 ? errno : 0;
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
        } else if ((reason = append_line(index_line)) != 0) {
            // The index names only frames that are there.
            ::unlinkat(folder_fd, name.constData(), 0);
            failed_file = recording_layout::index_file;
        }
    }
    if (reason == 0) {
        return {};
    }
    return QStringLiteral("cannot write %1: %2")
        .arg(folder.filePath(failed_file), system_error_text(reason));
}
