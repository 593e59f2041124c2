#pragma once

// Where the camera writes its stream and what it hears back: the device end of a
// pseudo-terminal, or a TCP client of a listening socket.
class DeviceLine {
public:
    virtual ~DeviceLine() = default;

    // The non-blocking descriptor the stream is written to; -1 while there is none (unplugged, or
    // no client yet), and then writes wait.
    virtual int device_fd() const = 0;
    // Bytes written that the reader has not taken yet, as far as the system tells.
    virtual int unread_bytes() const = 0;
    // Closes the line: readers see it go, as when a cable is pulled.
    virtual void unplug() = 0;
    // A descriptor to watch beside the device's, such as a listening socket; -1 for none.
    virtual int watch_fd() const { return -1; }
    // watch_fd() is readable.
    virtual void on_watch_ready() {}
    // The device's descriptor hung up or failed: `error` is the errno of a write that failed, or
    // 0 for a hang-up that poll told. Throws when the stream cannot go on; returns when the line
    // waits for a new reader (a TCP client left).
    virtual void on_device_failure(int error) = 0;
};
