#include "picture/image_file.h"

#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <stdexcept>

#include "common/system_error_text.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, reason).toStdString());
}

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // Qt refuses a file it may not replace in words of its own; the system's are clearer.
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno != ENOENT) {
            fail("open", path, system_error_text(errno));
        }
        fail("open", path, file.errorString());
    }
    // Plain system calls, so that the reason is the one errno gave at the failing call: Qt's
    // buffered writes report a full disk as "Unknown error".
    const int handle = file.handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::write(handle, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            file.cancelWriting();
            fail("write", path, system_error_text(error));
        }
        done += wrote;
    }
    if (::fsync(handle) != 0) {
        const int error = errno;
        file.cancelWriting();
        fail("write", path, system_error_text(error));
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        fail("replace", path, error != 0 ? system_error_text(error) : file.errorString());
    }
}
