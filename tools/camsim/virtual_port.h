#pragma once

#include <QString>

#include "camsim/device_line.h"

// The device end of a pseudo-terminal. Its terminal end, the path in device(), is what a reader
// opens as its serial port. The port keeps that end open too, in raw mode: bytes written before
// any reader comes wait in the terminal (up to a few tens of KiB, then writes wait), nothing is
// lost or altered, and a reader that closes and reopens the port finds the stream where it left.
class VirtualPort final : public DeviceLine {
public:
    // Throws std::system_error when no pseudo-terminal can be had.
    VirtualPort();
    ~VirtualPort() override;
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    QString device() const { return device_path; }
    // The non-blocking device end, for poll and write; -1 once unplugged.
    int device_fd() const override { return master_fd; }
    // Bytes the terminal holds that no reader has taken yet, as far as the terminal tells.
    int unread_bytes() const override;
    // Closes both ends: readers see the line go, as when a cable is pulled.
    void unplug() override;
    // A terminal that fails ends the stream.
    void on_device_failure(int error) override;

private:
    [[noreturn]] void give_up(const char* what);

    int master_fd = -1;
    int slave_fd = -1;
    QString device_path;
};
