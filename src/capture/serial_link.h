#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ByteSink;
class QSerialPort;

// A port as the system lists it.
struct PortEntry {
    QString device;  // the path a user would type, such as /dev/ttyUSB0
    QString description;
};

std::vector<PortEntry> list_system_ports();

// One serial connection at a time and its reader thread, which moves every byte that arrives
// into a sink (the capture state). Every member is for the thread that made the link (the GUI
// thread); while the reader runs, the port and the thread handle are the reader's and its own,
// and the only thing shared with it is the running flag.
//
// A read failure is reported on standard output and the reader goes on after a pause, unless it
// means the device is gone (a resource error, or the device node removed): then the reader ends
// and connection_lost() is emitted; the owner calls stop() to close the port.
class SerialLink final : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(ByteSink& sink);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens `port_name` at `baud_rate`, 8N1, and starts the reader. A link that is already
    // reading is stopped first: one reader per link, always. Returns the failure's text, or an
    // empty text on success; on failure no reader runs and the capture state is as it was.
    QString connect_port(const QString& port_name, std::int64_t baud_rate);
    // Stops the reader, waits for its end, closes the port. Returns at once when not connected.
    void stop();
    // True from a successful connect until stop(), or until the device was lost.
    bool is_running() const { return serial_running; }
    // The device path of the latest successful connect.
    QString device_path() const { return opened_port; }

Q_SIGNALS:
    // From the reader thread, once, as it ends because the device is gone; queued to the link's
    // thread. `reason` says what happened, for the user.
    void connection_lost(const QString& reason);

private:
    struct ReadFailure {
        QString text;
        bool device_gone = false;
    };
    void read_serial_loop();
    // One pass: wait briefly for bytes, read all that wait, hand them to the sink.
    std::optional<ReadFailure> read_pass();
    // What a read that failed with `error` means; 0 for a hang-up.
    ReadFailure read_failure(int error) const;

    ByteSink& sink;
    QString opened_port;
    std::unique_ptr<QSerialPort> serial;
    std::atomic<bool> serial_running{false};
    std::unique_ptr<QThread> serial_thread;
    std::vector<std::uint8_t> batch;  // the reader's
    QThread* owner_thread = nullptr;
};
