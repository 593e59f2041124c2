/*
 * Opens a path read-only and keeps the descriptor only when fstat reports a regular file;
 * otherwise the reason is kept and the descriptor closed.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

RegularFile::RegularFile(const QString& path)
    : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // Read before ::close below, which may change errno.
        why = qt_error_string(errno);
    } else if (!S_ISREG(status.st_mode)) {
        why = QStringLiteral("not a regular file");
    } else {
        bytes = std::uint64_t(status.st_size);
        return;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

RegularFile::~RegularFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}
