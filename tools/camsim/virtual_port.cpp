/*
 * Opens both ends of a pseudo-terminal, sets it to raw mode and holds both until unplug. Keeping
 * the slave end open also means that the master reports no hang-up when a reader leaves, which a
 * writer polling it would take for a failure.
 */
#include "camsim/virtual_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <stdexcept>
#include <system_error>

VirtualPort::VirtualPort() {
    master_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_fd < 0 || grantpt(master_fd) != 0 || unlockpt(master_fd) != 0) {
        give_up("cannot open a pseudo-terminal");
    }
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    const QByteArray path = ptsname(master_fd);
    device_path = QString::fromLocal8Bit(path);
    slave_fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
    termios settings{};
    if (slave_fd < 0 || tcgetattr(slave_fd, &settings) != 0) {
        give_up("cannot open the pseudo-terminal's device");
    }
    cfmakeraw(&settings);
    if (tcsetattr(slave_fd, TCSANOW, &settings) != 0) {
        give_up("cannot put the pseudo-terminal in raw mode");
    }
}

VirtualPort::~VirtualPort() {
    unplug();
}

int VirtualPort::unread_bytes() const {
    int count = 0;
    if (slave_fd < 0 || ioctl(slave_fd, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

void VirtualPort::unplug() {
    for (int* fd : {&slave_fd, &master_fd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void VirtualPort::on_device_failure(int error) {
    // Zero means that poll reported the failure, so there is no error number to explain it.
    if (error == 0) {
        throw std::runtime_error("the pseudo-terminal failed");
    }
    throw std::system_error(error, std::generic_category(), "cannot write to the pseudo-terminal");
}

void VirtualPort::give_up(const char* what) {
    // Saved before unplug, whose close calls may change errno. The descriptors are closed here
    // because a constructor that throws runs no destructor.
    const int error = errno;
    unplug();
    throw std::system_error(error, std::generic_category(), what);
}
