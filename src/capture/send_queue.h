#pragma once

#include <QByteArray>
#include <mutex>

// Bytes on their way from the owner's thread to the link's reader, which owns the port and
// writes them between its read passes. A descriptor becomes readable while bytes wait, so that
// the reader's wait for incoming bytes wakes for outgoing ones too.
//
// What is held, queued or taken by the reader and not yet written, is capped: a device that
// stops reading makes the next send fail with a reason instead of growing the queue for ever.
class SendQueue {
public:
    // A few seconds of the fastest links camera boards use (USB CDC at a few MB/s), a minute of
    // a 921600 baud line; any more waiting means the device is not reading.
    static constexpr qsizetype capacity = 4 * 1024 * 1024;

    // Throws std::system_error when the system gives no descriptor.
    SendQueue();
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Any thread: adds `bytes` after everything queued before; false, with nothing queued, when
    // they would take what is held past `capacity`.
    bool push(const QByteArray& bytes);
    // Any thread: everything queued, in order, leaving the queue empty and the descriptor quiet.
    // The bytes taken are still held until settle() gives them back.
    QByteArray take_all();
    // The taker: `count` of the bytes it took are written or given up.
    void settle(qsizetype count);
    // Once nobody takes any more: empties the queue and gives back all that is held; returns how
    // many bytes that was, queued or taken, which will not be written.
    qsizetype drop_all();
    // Bytes queued or taken and not settled.
    qsizetype held() const;
    // Readable while bytes wait; for poll.
    int wake_fd() const { return event_fd; }

private:
    mutable std::mutex lock;
    QByteArray waiting;
    qsizetype held_bytes = 0;
    int event_fd;
};
