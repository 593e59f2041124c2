#pragma once

#include <QString>
#include <cstdint>

#include "capture/byte_source.h"

class QSerialPort;

// The device a port name stands for: a bare name is under /dev ("ttyUSB0" is /dev/ttyUSB0), and
// a name with a slash is a path as the shell takes it, a relative one from the current directory.
QString serial_device_path(const QString& port_name);

// What a read that failed with `error` (0 for a hang-up) means, while the device node exists or
// not. A hang-up, EIO, ENXIO and ENODEV are how a removed device answers (EIO also when a
// pseudo-terminal's other side closed), whatever its node still shows: it will not answer again,
// and reading on would only repeat the failure. Any other error means the device is gone when its
// node has gone, and is a read error otherwise.
ReadFailure serial_read_failure(int error, bool node_exists);

// A serial port at a baud rate, 8N1, read and written straight through its descriptor.
class SerialSource final : public ByteSource {
public:
    SerialSource(const QString& port_name, std::int64_t baud_rate);

    QString name() const override { return device_path; }
    std::optional<QString> open(OpenDone done) override;
    std::optional<ReadFailure> read_pass(ByteSink& sink) override;
    void close() override;
    bool may_be_back() const override;
    QString send_refusal() const override;
    WriteResult write_some(std::span<const std::uint8_t> bytes) override;

private:
    QString device_path;
    std::int64_t baud_rate;
    QSerialPort* port;                // a child, so that it moves with the source
    bool read_only = false;           // the user may read the device but not write to it
    std::vector<std::uint8_t> batch;  // the reader's
};
