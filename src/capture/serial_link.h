#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CaptureState;
class QSerialPort;

// A port as the system lists it.
struct PortEntry {
    QString device;  // the path a user would type, such as /dev/ttyUSB0
    QString description;
};

std::vector<PortEntry> list_system_ports();

// One serial connection at a time and its reader thread, which moves every byte that arrives
// into the capture state. Every member is for the thread that made the link (the GUI thread);
// while the reader runs, the port and the thread handle are the reader's and its own, and the
// only thing shared with it is the running flag.
class SerialLink {
public:
    explicit SerialLink(CaptureState& capture);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Opens `port_name` at `baud_rate`, 8N1, and starts the reader. A link that is already
    // reading is stopped first: one reader per link, always. Returns the failure's text, or an
    // empty text on success; on failure no reader runs and the capture state is as it was.
    QString connect_port(const QString& port_name, std::int64_t baud_rate);
    // Stops the reader, waits for its end, closes the port. Returns at once when not connected.
    void stop();
    bool is_running() const { return serial_running; }

private:
    void read_serial_loop();
    // One pass: wait briefly for bytes, read all that wait, hand them to the capture state.
    // Returns the failure's text when the port reported one.
    std::optional<QString> read_pass();
    std::optional<QString> take_failure();

    CaptureState& capture;
    std::unique_ptr<QSerialPort> serial;
    std::atomic<bool> serial_running{false};
    std::unique_ptr<QThread> serial_thread;
    QThread* owner_thread = nullptr;
};
