#include "capture/serial_source.h"

#include <poll.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSerialPort>
#include <cerrno>
#include <climits>
#include <span>

#include "capture/byte_sink.h"
#include "common/system_error_text.h"

namespace {

constexpr int idle_poll_ms = 10;
constexpr std::size_t max_batch_bytes = 256 * 1024;

}  // namespace

QString serial_device_path(const QString& port_name) {
    return port_name.contains(QLatin1Char('/')) ? port_name : QStringLiteral("/dev/") + port_name;
}

ReadFailure serial_read_failure(int error, bool node_exists) {
    const bool gone =
        error == 0 || error == EIO || error == ENXIO || error == ENODEV || !node_exists;
    if (gone) {
        return {QStringLiteral("the device is gone (unplugged?)"), true};
    }
    return {system_error_text(error)};
}

SerialSource::SerialSource(const QString& port_name, std::int64_t baud_rate)
    : device_path(serial_device_path(port_name)),
      baud_rate(baud_rate),
      port(new QSerialPort(this)) {}

std::optional<QString> SerialSource::open(OpenDone) {
    if (baud_rate <= 0 || baud_rate > INT_MAX) {
        return device_path + QStringLiteral(": Unsupported baud rate ") +
               QString::number(baud_rate);
    }
    // Qt puts /dev/ before a name unless it starts with "/", "./" or "../", so "dir/port" would
    // open /dev/dir/port: it is given the whole path.
    port->setPortName(QFileInfo(device_path).absoluteFilePath());
    port->setBaudRate(static_cast<qint32>(baud_rate));
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    // A device the user may only read is still watched; sending then says why it cannot.
    read_only = false;
    if (!port->open(QIODevice::ReadWrite)) {
        if (port->error() != QSerialPort::PermissionError || !port->open(QIODevice::ReadOnly)) {
            return device_path + QStringLiteral(": ") + port->errorString();
        }
        read_only = true;
    }
    return QString();
}

void SerialSource::close() {
    if (port->isOpen()) {
        port->close();
    }
}

bool SerialSource::may_be_back() const {
    return QFileInfo::exists(device_path);
}

QString SerialSource::send_refusal() const {
    return read_only ? QStringLiteral("opened for reading only (no permission to write)")
                     : QString();
}

WriteResult SerialSource::write_some(std::span<const std::uint8_t> bytes) {
    const int fd = static_cast<int>(port->handle());
    WriteResult result;
    while (result.written < bytes.size()) {
        const ssize_t put =
            ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
        if (put >= 0) {
            result.written += static_cast<std::size_t>(put);
        } else if (errno == EAGAIN) {
            break;  // the line is full for now
        } else if (errno != EINTR) {
            result.failure = system_error_text(errno);
            break;
        }
    }
    return result;
}

std::optional<ReadFailure> SerialSource::read_pass(ByteSink& sink) {
    // Straight from the descriptor into one buffer: a terminal hands over a few KiB per read,
    // and Qt's buffer would add a poll and two copies to each. Everything already waiting is
    // gathered, so that one critical section and one rescan serve the whole batch.
    const int fd = static_cast<int>(port->handle());
    batch.resize(max_batch_bytes);
    std::size_t filled = 0;
    std::optional<int> failed_with;
    // While bytes pour in they are read at once; the poll only waits out a quiet line, and a
    // send waiting ends that wait, so that the reader writes it.
    bool waited = false;
    short hung_up = 0;
    while (filled < batch.size()) {
        const ssize_t got = ::read(fd, batch.data() + filled, batch.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        // A raw terminal with nothing waiting gives 0 or EAGAIN; one that has hung up gives 0
        // for ever, with the hang-up in the poll's answer.
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            failed_with = errno;
            break;
        }
        if (filled > 0 || waited) {
            if (filled == 0 && hung_up != 0) {
                failed_with = 0;
            }
            break;
        }
        pollfd waits[] = {{fd, POLLIN, 0}, {send_wake_fd(), POLLIN, 0}};
        if (::poll(waits, send_wake_fd() >= 0 ? 2 : 1, idle_poll_ms) <= 0 ||
            waits[0].revents == 0) {
            return std::nullopt;  // the idle poll, a send, or a signal: the next pass looks again
        }
        waited = true;
        hung_up = short(waits[0].revents & (POLLHUP | POLLERR | POLLNVAL));
    }
    // Bytes that arrived before a failure are kept all the same.
    sink.ingest(std::span(batch).first(filled));
    if (failed_with) {
        return serial_read_failure(*failed_with, QFileInfo::exists(device_path));
    }
    return std::nullopt;
}
