/*
 * Replaces a symbolic link at the path with one to the device, and on destruction removes it only
 * while it still names that device.
 */
#include "camsim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/system_error_text.h"

namespace {

QString target_of(const QByteArray& link) {
    char target[4096];
    // readlink writes no terminating null, so the string is bounded by the length it returns.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length < 0 ? QString() : QString::fromLocal8Bit(target, length);
}

}  // namespace

DeviceLink::DeviceLink(const QString& link_path, const QString& device)
    : link_path(link_path), device(device) {
    const QByteArray path = link_path.toLocal8Bit();
    struct stat status {};
    // lstat examines the link itself, so one whose device is gone is still found; stat would miss
    // it and symlink would then fail on the existing name.
    if (::lstat(path.constData(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            throw std::runtime_error(path.toStdString() + " exists and is not a symbolic link");
        }
        ::unlink(path.constData());
    }
    if (::symlink(device.toLocal8Bit().constData(), path.constData()) != 0) {
        throw std::runtime_error("cannot make the link " + path.toStdString() + ": " +
                                 system_error_text(errno).toStdString());
    }
}

DeviceLink::~DeviceLink() {
    const QByteArray path = link_path.toLocal8Bit();
    if (target_of(path) == device) {
        ::unlink(path.constData());
    }
}
