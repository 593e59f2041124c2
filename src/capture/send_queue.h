#pragma once

#include <QByteArray>
#include <mutex>

// Bytes on their way from the owner's thread to the link's reader, which owns the port and
// writes them between its read passes. A descriptor becomes readable while bytes wait, so that
// the reader's wait for incoming bytes wakes for outgoing ones too.
class SendQueue {
public:
    // Throws std::system_error when the system gives no descriptor.
    SendQueue();
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Any thread: adds `bytes` after everything queued before.
    void push(const QByteArray& bytes);
    // Any thread: everything queued, in order, leaving the queue empty and the descriptor quiet.
    QByteArray take_all();
    // Readable while bytes wait; for poll.
    int wake_fd() const { return event_fd; }

private:
    std::mutex lock;
    QByteArray waiting;
    int event_fd;
};
