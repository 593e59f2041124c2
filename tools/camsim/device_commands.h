#pragma once

#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <vector>

// A line the camera received, as it understands it.
struct DeviceCommand {
    enum class Kind { snap, quality, size, refused };
    Kind kind = Kind::refused;
    int quality = 0;  // for quality
    QSize size;       // for size
    // What the camera answers: empty for snap, whose answer is the frame.
    QByteArray answer;
};

// Cuts what the reader sends into lines (ended by LF, CR or CR LF; blank lines are passed over)
// and reads each as a command: "snap", "quality N" (1 to 100) or "size WxH" (each side as
// --size takes it). Anything else is refused with an answer that says why. A line grows to
// most_line_bytes at most: the rest of a longer one is dropped and the line refused.
class DeviceCommands {
public:
    static constexpr qsizetype most_line_bytes = 256;

    // The commands completed by `bytes`, in order.
    std::vector<DeviceCommand> feed(const QByteArray& bytes);

private:
    QByteArray line;
    bool overlong = false;
};

// What a camera-header device is asked by single bytes: R for one frame (requests add up), S to
// stream and X to stop streaming; other bytes mean nothing to it.
class HeaderRequests {
public:
    explicit HeaderRequests(bool streaming) : stream(streaming) {}

    void feed(const QByteArray& bytes);
    // True, and one request fewer, when a frame was asked for by R.
    bool take_frame();
    bool streaming() const { return stream; }

private:
    std::uint64_t requested = 0;
    bool stream;
};
