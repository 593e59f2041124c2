#include "capture/serial_link.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <climits>
#include <cstdio>
#include <exception>
#include <span>

#include "capture/capture_state.h"
#include "common/byte_view.h"

namespace {

constexpr int idle_poll_ms = 10;
constexpr unsigned long failure_pause_ms = 100;
constexpr qsizetype max_batch_bytes = 256 * 1024;

}  // namespace

std::vector<PortEntry> list_system_ports() {
    std::vector<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.push_back({info.systemLocation(), info.description()});
    }
    return ports;
}

SerialLink::SerialLink(CaptureState& capture) : capture(capture) {}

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
    owner_thread = QThread::currentThread();
    serial_running = true;
    capture.begin_rate_window();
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
    while (serial_running && serial->isOpen()) {
        std::optional<QString> failure;
        try {
            failure = read_pass();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (failure) {
            std::printf("Serial read error: %s\n", qUtf8Printable(*failure));
            std::fflush(stdout);
            QThread::msleep(failure_pause_ms);
        }
    }
    serial->moveToThread(owner_thread);
}

std::optional<QString> SerialLink::read_pass() {
    // waitForReadyRead doubles as the 10 ms idle poll and wakes as soon as bytes arrive.
    if (serial->bytesAvailable() == 0 && !serial->waitForReadyRead(idle_poll_ms)) {
        return take_failure();
    }
    QByteArray bytes = serial->readAll();
    // A terminal hands over at most a few KiB per system call: gather everything that is already
    // waiting, so that one critical section and one rescan serve the whole batch.
    while (bytes.size() < max_batch_bytes && serial->waitForReadyRead(0)) {
        bytes += serial->readAll();
    }
    std::optional<QString> failure = take_failure();
    // Bytes that arrived before a failure are kept all the same.
    capture.ingest(byte_span(bytes));
    return failure;
}

std::optional<QString> SerialLink::take_failure() {
    const QSerialPort::SerialPortError error = serial->error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        serial->clearError();
        return std::nullopt;
    }
    const QString text = serial->errorString();
    serial->clearError();
    // A read from a device that has gone away comes back as one of these, with the text of
    // whatever errno the reader's last work left ("Unknown error", "Resource temporarily
    // unavailable", ...); say what it means.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        return QStringLiteral("the device stopped answering (unplugged?)");
    }
    return text;
}
