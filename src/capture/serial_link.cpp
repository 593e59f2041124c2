#include "capture/serial_link.h"

#include <poll.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>

#include "capture/byte_sink.h"

namespace {

constexpr int idle_poll_ms = 10;
constexpr unsigned long failure_pause_ms = 100;
constexpr std::size_t max_batch_bytes = 256 * 1024;

}  // namespace

std::vector<PortEntry> list_system_ports() {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back({info.systemLocation(), info.description()});
    }
    return ports;
}

SerialLink::SerialLink(ByteSink& sink) : sink(sink) {}

SerialLink::~SerialLink() {
    stop();
}

QString SerialLink::connect_port(const QString& port_name, std::int64_t baud_rate) {
    stop();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(port_name);
    if (baud_rate <= 0 || baud_rate > INT_MAX) {
        return QStringLiteral("Unsupported baud rate %1").arg(baud_rate);
    }
    port->setBaudRate(static_cast<qint32>(baud_rate));
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    if (!port->open(QIODevice::ReadOnly)) {
        return port->errorString();
    }

    serial = std::move(port);
    // Qt takes "ttyUSB0" for "/dev/ttyUSB0", and any other path as it is.
    opened_port =
        port_name.startsWith(QLatin1Char('/')) ? port_name : QStringLiteral("/dev/") + port_name;
    owner_thread = QThread::currentThread();
    serial_running = true;
    sink.begin_connection();
    serial_thread.reset(QThread::create([this] { read_serial_loop(); }));
    // The port belongs to the reader while it reads, and goes back before the reader ends.
    serial->moveToThread(serial_thread.get());
    serial_thread->start();
    return {};
}

void SerialLink::stop() {
    serial_running = false;
    if (serial_thread) {
        serial_thread->wait();
        serial_thread.reset();
    }
    if (serial && serial->isOpen()) {
        serial->close();
    }
}

void SerialLink::read_serial_loop() {
    std::optional<QString> lost;
    while (serial_running && serial->isOpen()) {
        std::optional<ReadFailure> failure;
        try {
            failure = read_pass();
        } catch (const std::exception& e) {
            failure = ReadFailure{QString::fromLocal8Bit(e.what())};
        }
        if (failure && failure->device_gone) {
            lost = failure->text;
            serial_running = false;
        } else if (failure) {
            std::printf("Serial read error: %s\n", qUtf8Printable(failure->text));
            std::fflush(stdout);
            QThread::msleep(failure_pause_ms);
        }
    }
    serial->moveToThread(owner_thread);
    if (lost) {
        Q_EMIT connection_lost(*lost);
    }
}

std::optional<SerialLink::ReadFailure> SerialLink::read_pass() {
    // Straight from the descriptor into one buffer: a terminal hands over a few KiB per read,
    // and Qt's buffer would add a poll and two copies to each. Everything already waiting is
    // gathered, so that one critical section and one rescan serve the whole batch.
    const int fd = static_cast<int>(serial->handle());
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, idle_poll_ms) <= 0) {
        return std::nullopt;  // the idle poll, or a signal: the next pass looks again
    }
    batch.resize(max_batch_bytes);
    std::size_t filled = 0;
    std::optional<ReadFailure> failure;
    while (filled < batch.size()) {
        const ssize_t got = ::read(fd, batch.data() + filled, batch.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        // A raw terminal with nothing waiting gives 0 or EAGAIN; one that has hung up gives 0
        // for ever, with the hang-up in the poll's answer.
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            failure = read_failure(errno);
        } else if (filled == 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            failure = read_failure(0);
        }
        break;
    }
    // Bytes that arrived before a failure are kept all the same.
    sink.ingest(std::span(batch).first(filled));
    return failure;
}

SerialLink::ReadFailure SerialLink::read_failure(int error) const {
    // A hang-up (0, or EIO when a pseudo-terminal's master closed), ENXIO or ENODEV when the
    // device has been removed: it will not answer again, and reading on would only repeat the
    // failure. Any other error means it is gone when its node has gone.
    const bool gone = error == 0 || error == EIO || error == ENXIO || error == ENODEV ||
                      !QFileInfo::exists(opened_port);
    if (gone) {
        return {QStringLiteral("the device is gone (unplugged?)"), true};
    }
    return {QString::fromLocal8Bit(std::strerror(error))};
}
