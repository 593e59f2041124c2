#pragma once

#include <QString>

#include "camsim/device_line.h"
#include "capture/tcp_address.h"

// A listening TCP socket that serves the stream to one client at a time, as a network serial
// bridge in raw mode does. Writes wait while no client is connected, so the first client gets the
// boot lines; a client that leaves loses what was on its way to it, and the next one gets the
// stream from where it is. A second client while one is served is accepted and closed at once:
// it sees the connection end rather than a silent one.
class TcpLine final : public DeviceLine {
public:
    // Listens on `address`, port 0 for one the system picks. Throws std::runtime_error, with the
    // system's reason, when it cannot.
    explicit TcpLine(const TcpAddress& address);
    ~TcpLine() override;
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    // The address it listens on, with the port it got, as tcp://HOST:PORT.
    TcpAddress address() const { return bound; }

    int device_fd() const override { return client_fd; }
    // What the client has not acknowledged yet.
    int unread_bytes() const override;
    // Closes the client and the listening socket: connecting is refused until a new line listens.
    void unplug() override;
    int watch_fd() const override { return listen_fd; }
    // A client knocks: served when none is, else refused.
    void on_watch_ready() override;
    // The client left: the line waits for the next.
    void on_device_failure(int error) override;

private:
    // Whether the client served has gone without this line noticing yet.
    bool client_gone() const;
    void drop_client();

    TcpAddress bound;
    int listen_fd = -1;
    int client_fd = -1;
    QString client_name;
};
