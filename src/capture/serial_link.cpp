#include "capture/serial_link.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <climits>
#include <cstdio>
#include <exception>
#include <span>

#include "capture/byte_sink.h"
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
    std::optional<ReadFailure> failure = take_failure();
    // Bytes that arrived before a failure are kept all the same.
    sink.ingest(byte_span(bytes));
    return failure;
}

std::optional<SerialLink::ReadFailure> SerialLink::take_failure() {
    const QSerialPort::SerialPortError error = serial->error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        serial->clearError();
        return std::nullopt;
    }
    const QString text = serial->errorString();
    serial->clearError();
    // A read from a device that has gone away comes back as one of these, with the text of
    // whatever errno the reader's last work left ("Unknown error", "Resource temporarily
    // unavailable", ...); say what it means. A resource error, or a device node that has gone,
    // means the device will not answer again.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        const bool gone = error == QSerialPort::ResourceError || !QFileInfo::exists(opened_port);
        return ReadFailure{gone ? QStringLiteral("the device is gone (unplugged?)")
                                : QStringLiteral("the device stopped answering (unplugged?)"),
                           gone};
    }
    return ReadFailure{text};
}
